var a: array of string;
begin showmessage(a[0]); end.
