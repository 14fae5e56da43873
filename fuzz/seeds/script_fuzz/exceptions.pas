var t, u: TThing; s: string;
procedure P; begin try raise Exception.Create('p'); finally s := s + 'f'; end; end;
begin
  t := TThing.Create; t.Value := 2; u := t.Add(3);
  try P; except on E: Exception do s := s + E.Message; end;
  try s := s + IntToStr(10 div (u.Value - 5)); except s := s + GetExceptionMessage; end;
  try try raise Exception.Create('x'); except raise; end; except on E: TThing do s := ''; else s := s + '!'; end;
  if Assigned(u) and (t <> u) then t.Free; t := nil;
end.
