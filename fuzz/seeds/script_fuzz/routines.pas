type TColour = (Red, Green); TRec = record n: Integer; s: string; end;
const K = 3 * 4; S = 'it''s'#13#10;
var c: TColour; x: TRec; icons: TBorderIcons; d: Double;
function F(n: Integer): Integer; begin if n < 2 then Result := 1 else Result := n * F(n - 1); end;
procedure P(var t: TRec; const u: string); begin t.s := u + Copy(u, 2, 3); Delete(t.s, 1, 1); end;
begin
  c := Succ(Red); icons := [biHelp] + [biMinimize]; d := 7 / 2;
  if (c = Green) and (biHelp in icons) then P(x, UpperCase(S) + FloatToStr(d));
  showmessage(IntToStr(F(K)) + x.s + extractfilename(ParamStr(0)));
end.
