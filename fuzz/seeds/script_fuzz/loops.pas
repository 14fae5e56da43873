var i, s: Integer; a: array of string; r: TGUID;
begin
  s := 0;
  for i := 1 to 10 do begin s := s + i; if s > 20 then break; end;
  while s > 0 do s := s - 3;
  repeat Inc(s) until s >= 5;
  SetLength(a, 3); a[1] := 'x' + IntToStr(s); r.D4[2] := 7;
  case s of 1..4: s := 0; 5: showmessage(Format('%d %s', [s, a[1]])); else s := 1; end;
  names(['a', 'b']); font('Arial', 16, $FFFFFF, True);
end.
