// The script engine on small programs: each construct of the dialect with its output, and
// the compile and run-time errors with their line and column.

#include "script/vtscript.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace ts {
namespace {

// Messages holds only the lines of the latest step, so the compile lines are copied before
// RunScript replaces them.
struct Outcome {
    bool compiled = false;
    bool ran = false;
    QString out;              // the showmessage lines, each ending with \n
    QStringList compileLines; // Messages of CompileScript
    QStringList runLines;     // Messages of RunScript
};

// Runs a source on a fresh engine with a limit of one million statements and a 64 MiB memory
// budget unless others are given. Three parameters are set, so ParamCount is 2, ParamStr(1) is
// first and ParamStr(3) is empty. RunScript is called even when compiling failed, which lets the
// error tests see its refusal.
Outcome run(const QString& source, uint64_t maxSteps = 1000000, size_t maxMemory = size_t(64) << 20)
{
    Outcome o;
    TVTScript engine;
    engine.Script = source;
    engine.OnShowMessage = [&o](const QString& text) { o.out += text + u'\n'; };
    engine.Interpreter().MaxSteps = maxSteps;
    engine.Interpreter().MaxMemory = maxMemory;
    engine.Interpreter().Params = {QStringLiteral("script.txt"), QStringLiteral("first"), QStringLiteral("second")};
    o.compiled = engine.CompileScript();
    o.compileLines = engine.Messages;
    o.ran = engine.RunScript();
    o.runLines = engine.Messages;
    return o;
}

struct Case {
    const char* name;
    const char* source;
    const char* output;  // what showmessage printed
};

// Each program prints what it computed; together they use every construct of the dialect.
const Case programs[] = {
    {"initial text", "//Write a script between begin and end.\n//Don't forget to finish each command by ;\nbegin\n\nend.\n", ""},
    {"comments and header",
     "program Demo; uses Classes;\n{ a brace comment }\n(* an old-style\n comment *)\nbegin // here\n showmessage('hi'); end.", "hi\n"},
    {"constants", "const A = 6 * 7; B: Integer = -A; S = 'it''s'#13#10'x'; F = 1.5e2;\n"
                  "begin showmessage(IntToStr(A) + IntToStr(B) + S + FloatToStr(F)); end.",
     "42-42it's\r\nx150\n"},
    {"declared constants", "begin showmessage(IntToStr(clMoneyGreen + clSkyBlue + clCream) + ' ' + IntToStr(SecsPerDay) + ' ' + "
                           "IntToStr(MSecPerDay) + ' ' + IntToStr(clWhite)); end.",
     "44213093 86400 86400000 16777215\n"},
    {"integer arithmetic",
     "var a, b: Integer; by: Byte; w: Int64;\nbegin a := 17; b := -5;\n"
     "showmessage(IntToStr(a div b) + ' ' + IntToStr(a mod b) + ' ' + IntToStr(a * b + 1) + ' ' + IntToStr(a shl 2) + ' ' + IntToStr(a shr 1));\n"
     "showmessage(IntToStr(a and 3) + ' ' + IntToStr(a or 8) + ' ' + IntToStr(a xor 1) + ' ' + IntToStr(not 0));\n"
     "by := 255; by := by + 1; a := 2147483647; a := a + 1; w := 2147483647; w := w + 1;\n"
     "showmessage(IntToStr(by) + ' ' + IntToStr(a) + ' ' + IntToStr(w)); end.",
     "-3 2 -84 68 8\n1 25 16 -1\n0 -2147483648 2147483648\n"},
    {"floats", "var x: Double; begin x := 7 / 2; showmessage(FloatToStr(x) + ' ' + IntToStr(Round(2.5)) + ' ' + IntToStr(Round(3.5)) + ' ' +"
               " IntToStr(Trunc(-2.7)) + ' ' + FloatToStr(Sqrt(16)) + ' ' + FloatToStr(Abs(-1.25)) + ' ' + FloatToStr(StrToFloat('0.5') * 2)); end.",
     "3.5 2 4 -2 4 1.25 1\n"},
    {"booleans short-circuit", "var n: Integer;\nfunction Touch: Boolean; begin n := n + 1; Result := True; end;\n"
                               "begin n := 0; if (1 > 2) and Touch then ; if (1 < 2) or Touch then ; if not (n = 0) then showmessage('bad')\n"
                               " else showmessage('none ran'); if True xor False then showmessage('xor'); end.",
     "none ran\nxor\n"},
    {"if while repeat for", "var i, s: Integer;\nbegin s := 0; i := 0;\nwhile i < 5 do i := i + 1;\nrepeat s := s + i; i := i - 1; until i = 0;\n"
                            "for i := 1 to 3 do s := s * 2; for i := 3 downto 1 do if i = 2 then s := s + 100 else s := s + 1;\n"
                            "showmessage(IntToStr(s) + ' ' + IntToStr(i)); end.",
     "222 1\n"},
    {"break continue exit", "var i, s: Integer;\nprocedure P; begin s := s + 1000; exit; s := 0; end;\n"
                            "begin s := 0; for i := 1 to 10 do begin if i = 3 then continue; if i = 6 then break; s := s + i; end;\n"
                            "P; while True do begin s := s + 1; if s > 1015 then break; end; showmessage(IntToStr(s)); end.",
     "1016\n"},
    {"case", "var i: Integer; s: string;\nbegin s := '';\nfor i := 0 to 6 do case i of 0: s := s + 'z'; 1, 2: s := s + 'a'; 3..4: s := s + 'b'; else s := s + 'e'; end;\n"
             "case s of 'x': showmessage('no'); 'zaabbee': showmessage('yes'); end; end.",
     "yes\n"},
    {"procedures and functions",
     "function Fact(n: Integer): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;\n"
     "function Twice(const x: Integer): Integer; begin Twice := 2 * x; end;\n"
     "procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end;\n"
     "function Later(x: Integer): Integer; forward;\n"
     "function Sooner(x: Integer): Integer; begin Result := Later(x) + 1; end;\n"
     "function Later(x: Integer): Integer; begin Result := x * 10; end;\n"
     "var p, q: Integer;\nbegin p := 1; q := 2; Swap(p, q); showmessage(IntToStr(Fact(20)) + ' ' + IntToStr(Twice(21)) + ' ' + IntToStr(p) + IntToStr(q) + ' ' + IntToStr(Sooner(4))); end.",
     "2432902008176640000 42 21 41\n"},
    {"strings", "var s: string; c: Char;\nbegin s := 'Hello'; c := s[1]; s[1] := 'J'; s := s + c + '!';\n"
                "Delete(s, 2, 1); Insert('e', s, 2); showmessage(s + ' ' + IntToStr(Length(s)) + ' ' + IntToStr(Pos('lo', s)) + ' ' + Copy(s, 2, 3));\n"
                "showmessage(UpperCase(s) + LowerCase('AB') + '[' + Trim('  x ') + ']' + QuotedStr('a''b') + StringOfChar('-', 3) + IntToHex(255, 4));\n"
                "if SameText('abc', 'ABC') and ('abc' < 'abd') and (s <> '') then showmessage(IntToStr(StrToInt(' 42 ') + StrToIntDef('x', 7) + Ord('A')) + Chr(66)); end.",
     "JelloH! 7 4 ell\nJELLOH!ab[x]'a''b'---00FF\n114B\n"},
    {"format", "begin showmessage(Format('%d|%5s|%-3d|%.2f|%x|%%|%s', [42, 'ab', 7, 3.14159, 255, 'z'])); end.", "42|   ab|7  |3.14|FF|%|z\n"},
    {"records and static arrays",
     "var r: TRect; p: TPoint; g: TGUID; a, b: array[1..3] of Integer; i: Integer;\n"
     "begin r.Left := 1; r.Right := 5; p.x := r.Right - r.Left; g.D4[7] := 9; g.D1 := 3;\n"
     "for i := Low(a) to High(a) do a[i] := i * i; b := a; b[2] := 0;\n"
     "showmessage(IntToStr(p.x) + ' ' + IntToStr(g.D4[7] + g.D1) + ' ' + IntToStr(a[2]) + IntToStr(b[2]) + ' ' + IntToStr(Length(a))); end.",
     "4 12 40 3\n"},
    {"dynamic and open arrays",
     "type TNames = array of string;\n"
     "function Join(const items: array of string): string; var i: Integer; begin Result := ''; for i := 0 to High(items) do Result := Result + items[i] + ';'; end;\n"
     "function Sum(v: array of Integer): Integer; var i: Integer; begin Result := 0; for i := Low(v) to High(v) do Result := Result + v[i]; end;\n"
     "var n: TNames; m: array of array of Integer;\n"
     "begin SetLength(n, 2); n[0] := 'a'; n[1] := 'b'; SetLength(n, 3); n[2] := 'c'; SetLength(m, 2); SetLength(m[1], 4); m[1][3] := 5;\n"
     "showmessage(Join(n) + Join(['x', 'y']) + ' ' + IntToStr(Sum([1, 2, 3])) + ' ' + IntToStr(Length(m[1]) + m[1][3]) + ' ' + IntToStr(High(m[0]))); end.",
     "a;b;c;x;y; 6 9 -1\n"},
    {"enumerations and sets",
     "type TColour = (Red, Green, Blue);\nvar c: TColour; icons: TBorderIcons; s: set of Char; l: TAlignment;\n"
     "begin c := Succ(Red); icons := [biMinimize, biHelp]; icons := icons + [biSystemMenu] - [biHelp]; s := ['a'..'f', 'x']; l := taCenter;\n"
     "if (c = Green) and (biSystemMenu in icons) and not (biHelp in icons) and ('c' in s) and not ('g' in s) and (l > taLeftJustify) then\n"
     " showmessage(IntToStr(Ord(c)) + ' ' + IntToStr(Ord(High(TColour))) + ' ' + IntToStr(Ord(TColour(2)))); end.",
     "1 2 2\n"},
    {"inc dec and casts", "var i: Integer; c: Char; b: Byte;\nbegin i := 5; Inc(i); Inc(i, 10); Dec(i, 2); c := 'a'; Inc(c); b := Byte(300);\n"
                          "showmessage(IntToStr(i) + c + IntToStr(b) + IntToStr(Integer(True)) + IntToStr(High(Byte)) + IntToStr(Ord(Odd(3)))); end.",
     "14b4412551\n"},
    {"preprocessor", "{$DEFINE DEBUG}\nbegin\n{$IFDEF DEBUG} showmessage('debug'); {$ELSE} showmessage('release'); {$ENDIF}\n"
                     "{$IFNDEF DEBUG} showmessage('never'); {$ENDIF}\n{$UNDEF DEBUG}{$IFDEF DEBUG} x y z {$ENDIF}\nend.",
     "debug\n"},
    {"file name declarations", "begin showmessage(extractfilename('/v/a.b.avi') + ' ' + extractfilepath('/v/a.avi') + ' ' + extractfileext('/v/a.avi') + ' ' +"
                               " changefileext('/v/a.avi', '.scn')); end.",
     "a.b.avi /v/ .avi /v/a.scn\n"},
    {"parameters", "begin showmessage(IntToStr(ParamCount) + ParamStr(1) + ParamStr(2) + ParamStr(3)); end.", "2firstsecond\n"},
    {"local records are fresh at each call",
     "type TCounter = record n: Integer; end;\nfunction Bump: Integer; var c: TCounter; begin c.n := c.n + 1; Result := c.n; end;\n"
     "begin showmessage(IntToStr(Bump + Bump)); end.",
     "2\n"},
    {"try except", "var i: Integer;\nbegin i := 0;\n"
                   "try showmessage(IntToStr(10 div i)); except showmessage('caught: ' + GetExceptionMessage); end;\n"
                   "try raise Exception.Create('mine'); except on E: Exception do showmessage(E.Message + ' ' + GetExceptionMessage); end;\n"
                   "showmessage('after' + GetExceptionMessage); end.",
     "caught: Division by zero\nmine mine\nafter\n"},
    {"try finally", "var log: string;\n"
                    "procedure P; begin try log := log + 'a'; exit; finally log := log + 'b'; end; log := log + 'x'; end;\n"
                    "begin log := ''; P;\n"
                    "try try log := log + 'c'; raise Exception.Create('boom'); log := log + 'x'; finally log := log + 'd'; end;\n"
                    "except on E: Exception do log := log + '[' + E.Message + ']'; end;\n"
                    "showmessage(log); end.",
     "abcd[boom]\n"},
    {"raise again and handler choice", "var n: Integer;\nbegin n := 0;\n"
                                       "try try n := StrToInt('x'); except showmessage('inner'); raise; end;\n"
                                       "except on E: Exception do showmessage('outer: ' + E.Message); end;\n"
                                       "try raise Exception.Create('one'); except on B: TBitmap do showmessage('never');\n"
                                       " on E: Exception do begin E.Message := E.Message + '+'; showmessage(E.Message); end;\n"
                                       "else showmessage('never'); end;\n"
                                       "try raise Exception.Create('two'); except on B: TBitmap do showmessage('never'); else showmessage('else'); end;\n"
                                       "end.",
     "inner\nouter: 'x' is not a valid integer value\none+\nelse\n"},
    {"objects: a bitmap, its canvas, pens and brushes",
     "var b: TBitmap; c: TCanvas; g: TGraphic; p: TPen;\n"
     "begin b := TBitmap.Create; if b.Empty then showmessage('empty');\n"
     "b.Width := 40; b.Height := 30; c := b.Canvas; c.Brush.Color := clRed; c.Pen.Color := clBlue; c.Pen.Width := 2;\n"
     "c.Rectangle(0, 0, 40, 30); c.MoveTo(0, 0); c.LineTo(39, 29); c.Ellipse(5, 5, 15, 15); c.FillRect(Rect(10, 10, 20, 20));\n"
     "c.Pen.Style := psDash; c.Brush.Style := bsClear; c.Font.Style := [fsBold, fsItalic]; c.Font.Size := 12; g := b;\n"
     "showmessage(IntToStr(g.Width) + 'x' + IntToStr(b.Height) + ' ' + IntToStr(c.Pen.Width) + ' ' + IntToStr(c.Brush.Color) + ' ' +\n"
     " IntToStr(Ord(c.Pen.Style)) + ' ' + IntToStr(c.Font.Size));\n"
     "if (fsBold in c.Font.Style) and not (fsUnderline in c.Font.Style) and (c = b.Canvas) and (g = b) then showmessage('same');\n"
     "p := TPen.Create; p.Color := clGreen; if p <> c.Pen then showmessage(IntToStr(p.Color));\n"
     "b.Free; b := nil; b.Free; if not Assigned(b) and Assigned(g) then showmessage('freed'); end.",
     "empty\n40x30 2 255 1 12\nsame\n32768\nfreed\n"},
};

// Each program must compile with the success line last, since earlier lines may be warnings, and
// must run with exactly one success line; SCOPED_TRACE names the program that fails.
TEST(ScriptPrograms, EveryConstructRunsWithItsOutput)
{
    // In the integer case, 17 div -5 is -3 and 17 mod -5 is 2, so division truncates toward zero.
    // A Byte of 255 plus 1 wraps to 0, and an Integer past 2147483647 wraps to -2147483648, while
    // the Int64 reaches 2147483648.
    for (const Case& c : programs) {
        SCOPED_TRACE(c.name);
        // In the loop case the while leaves i at 5 and repeat adds 5+4+3+2+1, so s is 15. The for
        // doubles s three times to 120, and downto adds 1, 100 and 1 for i = 3, 2 and 1, giving
        // 222 with i left at 1.
        const Outcome o = run(QString::fromUtf8(c.source));
        ASSERT_TRUE(o.compiled) << o.compileLines.join('\n').toStdString();
        // In the break case the for sums 1, 2, 4 and 5 to 12, skipping 3 and stopping at 6. P adds
        // 1000, and its exit skips s := 0. The endless while then stops once s passes 1015, at
        // 1016.
        EXPECT_EQ(o.compileLines.last(), "*** Compilation succeeded ***");
        // Round goes to the even neighbour at .5, giving 2 for 2.5 and 4 for 3.5, while Trunc of
        // -2.7 drops the fraction and gives -2.
        EXPECT_TRUE(o.ran) << o.runLines.join('\n').toStdString();
        // The try finally case logs a and then b even though P exits inside the try, so finally
        // also runs on exit. It then logs c and d before the handler adds the message, and no x
        // after an exit or raise is ever reached.
        EXPECT_EQ(o.runLines, QStringList{"*** Successfully Executed ***"});
        // In the strings case, replacing s[1] and appending turn Hello into JelloH!, and the
        // Delete and Insert at 2 leave it unchanged. Pos finds lo at 4, Copy(s, 2, 3) is ell, and
        // the last line sums 42, the default 7 and Ord('A') 65 to 114.
        EXPECT_EQ(o.out.toStdString(), c.output);
    }
}

// The test expects the second compile line to be the failure line, so only the first line is
// listed; positions are line:column counted from 1.
struct ErrorCase {
    const char* name;
    const char* source;
    const char* message;  // the first line of the step that failed
};

// The deep nesting case has no source; the loop below builds it from 300 opening and 300 closing
// parentheses.
const ErrorCase compileErrors[] = {
    {"unknown identifier", "begin\n  x := 1;\nend.", "[Error] (2:3): Unknown identifier 'x'"},
    {"missing semicolon", "var i: Integer;\nbegin\n  i := 1\n  i := 2;\nend.", "[Error] (4:3): ';' expected"},
    {"type mismatch", "var i: Integer;\nbegin i := 'a' + 'b'; end.", "[Error] (2:16): Type mismatch"},
    {"parameters", "begin showmessage('a', 'b'); end.", "[Error] (1:7): Invalid number of parameters"},
    {"duplicate", "var i: Integer; i: string;\nbegin end.", "[Error] (1:17): Duplicate identifier 'i'"},
    {"not a variable", "begin Inc(3); end.", "[Error] (1:11): Variable expected"},
    {"break outside a loop", "begin\n break;\nend.", "[Error] (2:2): 'break' outside of a loop"},
    {"with is not part of the dialect", "var r: TRect;\nbegin\n  with r do Left := 1;\nend.",
     "[Error] (3:3): 'with' is not supported by this script engine"},
    {"nor are classes of the script", "type\n  TMine = class end;\nbegin end.",
     "[Error] (2:11): 'class' is not supported by this script engine"},
    {"raise needs an exception", "begin\n  raise TBitmap.Create;\nend.", "[Error] (2:9): Exception object expected"},
    {"raise again outside a handler", "begin\n  raise;\nend.",
     "[Error] (2:3): 'raise' without an exception outside of an exception handler"},
    {"unknown member", "var b: TBitmap;\nbegin\n  b.Paint;\nend.", "[Error] (3:5): Unknown member 'Paint' of TBitmap"},
    {"read-only property", "var b: TBitmap;\nbegin\n  b.Canvas := nil;\nend.", "[Error] (3:5): Property 'Canvas' is read-only"},
    {"unterminated string", "begin showmessage('abc); end.", "[Error] (1:19): Unterminated string"},
    {"no main block", "var i: Integer;\n", "[Error] (2:1): 'BEGIN' expected"},
    {"missing final dot", "begin end", "[Error] (1:10): '.' expected"},
    {"unknown directive", "{$MODE delphi}\nbegin end.", "[Error] (1:1): Unknown compiler directive 'MODE'"},
    {"unclosed ifdef", "{$IFDEF X}\nbegin end.", "[Error] (2:11): Missing {$ENDIF}"},
    {"no shell", "begin exec('rm -rf /'); end.", "[Error] (1:7): Unknown identifier 'exec'"},
    {"deep nesting", nullptr, "[Error] (1:127): Nesting too deep"},
};

TEST(ScriptPrograms, CompileErrorsGiveLineAndColumn)
{
    for (const ErrorCase& c : compileErrors) {
        SCOPED_TRACE(c.name);
        QString source = QString::fromUtf8(c.source ? c.source : "");
        if (!c.source)
            source = "var i: Integer; begin i := " + QString(300, u'(') + "1" + QString(300, u')') + "; end.";
        const Outcome o = run(source);
        EXPECT_FALSE(o.compiled);
        // Exactly two lines are expected, the error and the failure line; RunScript afterwards
        // refuses with Compilation not Ready and runs nothing.
        ASSERT_EQ(o.compileLines.size(), 2);
        EXPECT_EQ(o.compileLines[0].toStdString(), c.message);
        EXPECT_EQ(o.compileLines[1], "### Compilation Failed");
        EXPECT_FALSE(o.ran);
        EXPECT_EQ(o.runLines, QStringList{"### Compilation not Ready"});
    }
}

// Each position points inside the failing statement: (3:27) is the div operator, (3:23) the
// bracket of a[i] in the for body, and (1:20) the recursive call to P within P. SetLength with
// 100000000 is refused as an invalid length rather than reported as out of memory.
const ErrorCase runErrors[] = {
    {"division by zero", "var i: Integer;\nbegin i := 0;\n  showmessage(IntToStr(10 div i));\nend.",
     "### Error while executing: [Runtime Error] (3:27): Division by zero"},
    {"index out of range", "var a: array[1..3] of Integer; i: Integer;\nbegin\n  for i := 1 to 4 do a[i] := i;\nend.",
     "### Error while executing: [Runtime Error] (3:23): Out of range (index 4)"},
    {"empty dynamic array", "var a: array of string;\nbegin\n  showmessage(a[0]);\nend.",
     "### Error while executing: [Runtime Error] (3:15): Out of range (index 0)"},
    {"not a number", "begin\n  showmessage(IntToStr(StrToInt('12x')));\nend.",
     "### Error while executing: [Runtime Error] (2:24): '12x' is not a valid integer value"},
    {"endless loop", "begin\n  while True do ;\nend.", "### Error while executing: [Runtime Error] (2:3): Step limit reached (1000000 statements)"},
    {"endless recursion", "procedure P; begin P; end;\nbegin\n  P;\nend.",
     "### Error while executing: [Runtime Error] (1:20): Stack overflow (calls nested too deep)"},
    {"memory", "var s: string;\nbegin s := 'x';\n  while True do s := s + s;\nend.",
     "### Error while executing: [Runtime Error] (3:17): Out of memory"},
    {"huge array", "var a: array of Integer;\nbegin\n  SetLength(a, 100000000);\nend.",
     "### Error while executing: [Runtime Error] (3:3): Invalid length 100000000"},
    {"a declared routine that fails", "begin\n  forcedirectories('');\nend.",
     "### Error while executing: [Runtime Error] (2:3): Cannot create the folder ''"},
    {"an exception nobody handles", "begin\n  try\n    raise Exception.Create('left alone');\n  finally\n  end;\nend.",
     "### Error while executing: [Runtime Error] (3:5): left alone"},
    {"a handler cannot catch the step limit", "begin\n  try\n    while True do ;\n  except\n    showmessage('caught');\n  end;\nend.",
     "### Error while executing: [Runtime Error] (3:19): Step limit reached (1000000 statements)"},
    {"an object never made", "var b: TBitmap;\nbegin\n  b.Width := 3;\nend.",
     "### Error while executing: [Runtime Error] (3:3): Object is nil"},
    {"a bitmap too large", "var b: TBitmap;\nbegin b := TBitmap.Create;\n  b.Width := 100000;\nend.",
     "### Error while executing: [Runtime Error] (3:3): Bitmap too large (100000 x 0)"},
};

TEST(ScriptPrograms, RunTimeErrorsEndTheRunWithLineAndColumn)
{
    for (const ErrorCase& c : runErrors) {
        SCOPED_TRACE(c.name);
        // The 8 MiB budget makes the memory case, which doubles its string each time round, run
        // out after a few doublings.
        const Outcome o = run(QString::fromUtf8(c.source), 1000000, size_t(8) << 20);
        ASSERT_TRUE(o.compiled) << o.compileLines.join('\n').toStdString();
        EXPECT_FALSE(o.ran);
        ASSERT_EQ(o.runLines.size(), 1);
        // The handler case still fails with the step limit at (3:19), the empty statement after
        // do: an except block does not keep that error from ending the run.
        EXPECT_EQ(o.runLines[0].toStdString(), c.message);
    }
}

// `s := s + ...` appends to the variable's own string when nothing else holds it: the
// values a program sees stay those of copies, and the memory budget still holds.
TEST(ScriptPrograms, AppendingToAStringKeepsValueSemanticsAndTheBudget)
{
    // In the first case t takes ab, s grows to abc and then abcabc, and t := t + '!' + t reads the
    // old t twice to give ab!ab, so appending in place never shows through a copy.
    const Case cases[] = {
        {"copies keep their value",
         "var s, t: string;\nbegin s := 'ab'; t := s; s := s + 'c'; s := s + s; t := t + '!' + t;\n"
         "showmessage(s + ' ' + t); end.",
         "abcabc ab!ab\n"},
        {"a chain and characters", "var s: string; c: Char;\nbegin c := 'z'; s := 'x'; s := s + 'y' + c + IntToStr(1);\n"
                                   "showmessage(s); end.",
         "xyz1\n"},
        {"locals, parameters and fields",
         "type TRec = record n: string; end;\n"
         "procedure Grow(var v: string); var l: string; i: Integer;\n"
         "begin l := ''; for i := 1 to 3 do l := l + 'ab'; v := v + l; end;\n"
         "var r: TRec; a: array[0..1] of string;\n"
         "begin r.n := 'r'; r.n := r.n + 's'; a[1] := 'x'; a[1] := a[1] + 'y'; Grow(r.n);\n"
         "showmessage(r.n + ' ' + a[1]); end.",
         "rsababab xy\n"},
        {"an empty start and a tail that changes the variable",
         "var s: string;\nfunction Tail: string; begin s := 'changed'; Result := '+'; end;\n"
         "begin s := s + ''; s := s + 'a'; s := s + Tail; showmessage(s); end.",
         "a+\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(QString::fromUtf8(c.source));
        ASSERT_TRUE(o.compiled) << o.compileLines.join('\n').toStdString();
        EXPECT_TRUE(o.ran) << o.runLines.join('\n').toStdString();
        // In the last case the left operand s is read as a before Tail sets s to changed, so the
        // result is a+ and Tail's assignment is lost.
        EXPECT_EQ(o.out.toStdString(), c.output);
    }
    // Appending past the memory budget ends the run.
    const Outcome big = run("var s: string; i: Integer;\nbegin for i := 1 to 10000000 do s := s + 'abcdefgh'; end.",
                            0, size_t(8) << 20);
    EXPECT_FALSE(big.ran);
    EXPECT_TRUE(big.runLines.join('\n').contains("Out of memory")) << big.runLines.join('\n').toStdString();
}

TEST(ScriptEngine, AFailedCompilationKeepsTheEngineFromRunningUntilTheNextSuccess)
{
    TVTScript engine;
    engine.OnShowMessage = [](const QString&) {};
    engine.Script = "begin showmessage('a'); end.";
    ASSERT_TRUE(engine.CompileScript());
    // A failed compile drops the program compiled before it: RunScript then refuses with only the
    // not-ready line until a later compile succeeds.
    engine.Script = "begin x; end.";
    EXPECT_FALSE(engine.CompileScript());
    EXPECT_FALSE(engine.RunScript());
    EXPECT_EQ(engine.Messages, QStringList{"### Compilation not Ready"});
    engine.Script = "begin end.";
    ASSERT_TRUE(engine.CompileScript());
    EXPECT_TRUE(engine.RunScript());
}

TEST(ScriptEngine, ProceduresOfTheProgramThatCannotBeDeclaredAreLeftOut)
{
    TVTScript engine;
    QStringList calls;
    std::vector<bool> accepted;
    // Procedures are added from OnCompile, which has run by the time CompileScript returns;
    // AddProcedure returns whether the declaration was taken.
    engine.OnCompile = [&] {
        accepted = {
            engine.AddProcedure("procedure break;", [](const QVariantList&) {}),  // a reserved word
            engine.AddProcedure("procedure findfirst;", [](const QVariantList&) {}),  // declared already
            engine.AddProcedure("procedure TRect;", [](const QVariantList&) {}),  // a type's name
            engine.AddProcedure("procedure hello(const aInteger:integer);",
                                [&calls](const QVariantList& a) { calls << a.value(0).toString(); }),
        };
    };
    engine.Script = "begin hello(42); end.";
    ASSERT_TRUE(engine.CompileScript()) << engine.Messages.join('\n').toStdString();
    // A reserved word and an already declared name are refused without a message. A type's name is
    // accepted but leaves only a warning that it is not declared, and compiling still succeeds.
    EXPECT_EQ(accepted, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(engine.Messages, (QStringList{
                                   "[Warning] (declarations): Duplicate identifier 'TRect' in the declaration of TRect; TRect is not declared",
                                   "*** Compilation succeeded ***"}));
    ASSERT_TRUE(engine.RunScript());
    // The script's argument 42 reaches the callback as the first element of the list and converts
    // to the text 42.
    EXPECT_EQ(calls, QStringList{"42"});
}

TEST(ScriptEngine, StopEndsASleepingOrLoopingScriptAtItsNextStatement)
{
    // Two ways to stay busy: a sleep of 600000 ms, and a loop that only calls processmessages.
    for (const char* source : {"begin\n  sleep(600000);\n  showmessage('late');\nend.", "begin\n  while True do processmessages;\nend."}) {
        TVTScript engine;
        QString out;
        engine.OnShowMessage = [&out](const QString& text) { out += text; };
        engine.Script = QString::fromUtf8(source);
        ASSERT_TRUE(engine.CompileScript());
        // Stop is called from another thread after 100 ms. The run must end well within 5 s, with
        // one message ending in Script stopped and no output, since the showmessage after the
        // sleep is never reached.
        std::thread stopper([&engine] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            engine.Stop();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(engine.RunScript());
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ASSERT_EQ(engine.Messages.size(), 1);
        EXPECT_TRUE(engine.Messages[0].endsWith("Script stopped")) << engine.Messages[0].toStdString();
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(ScriptEngine, PollRunsBetweenStatementsAndMayStopTheRunButNotReplaceIt)
{
    TVTScript engine;
    engine.Script = "var i: Integer;\nbegin\n  i := 0;\n  while True do\n    i := i + 1;\nend.";
    ASSERT_TRUE(engine.CompileScript());
    pascal::Interpreter& in = engine.Interpreter();
    // With a poll every 1000 statements, stopping at the 50th poll leaves the step count between
    // 50000 and 51000, as checked below.
    in.PollEvery = 1000;
    int polls = 0;
    QStringList nested;
    // Inside a poll the script is still running: compiling again fails with A script is running, a
    // nested Run returns false, and neither disturbs the outer run.
    in.OnPoll = [&] {
        ++polls;
        // What a window's event handling could try while the script runs.
        TVTScript* e = &engine;
        EXPECT_FALSE(e->CompileScript());
        nested << e->Messages.first();
        QString error;
        EXPECT_FALSE(in.Run(&error));
        if (polls == 50)
            in.Stop();
    };
    EXPECT_FALSE(engine.RunScript());
    EXPECT_EQ(polls, 50);
    EXPECT_GE(in.Steps(), 50000u);
    EXPECT_LT(in.Steps(), 51000u);
    ASSERT_EQ(engine.Messages.size(), 1);
    EXPECT_TRUE(engine.Messages[0].endsWith("Script stopped")) << engine.Messages[0].toStdString();
    EXPECT_EQ(nested.first(), "A script is running");
    // The program survived: a step limit still ends a run with polls.
    in.OnPoll = [&] { ++polls; };
    // Steps count again from zero in the new run: with a limit of 2500, only the polls at 1000 and
    // 2000 happen, taking the count from 50 to 52.
    in.MaxSteps = 2500;
    EXPECT_FALSE(engine.RunScript());
    EXPECT_EQ(polls, 52);
    EXPECT_TRUE(engine.Messages.first().endsWith("Step limit reached (2500 statements)")) << engine.Messages.first().toStdString();
}

TEST(ScriptEngine, FindFirstAddsTheSeparatorAndListsHiddenFilesAndFolders)
{
    QTemporaryDir dir;
    for (const char* name : {"b.avi", ".hidden.avi", "A.AVI", "notes.txt"})
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir("sub.avi");
    TVTScript engine;
    QString out;
    engine.OnShowMessage = [&out](const QString& text) { out += text + u'\n'; };
    engine.Script = "var f: widestring;\nbegin f := findfirst(ParamStr(1), '*.avi');\n"
                    "while f <> '' do begin showmessage(f); f := findnext; end; findclose;\n"
                    "showmessage('[' + findfirst(ParamStr(1), '*.none') + ']'); end.";
    engine.Interpreter().Params = {"s", dir.path()};
    ASSERT_TRUE(engine.CompileScript());
    ASSERT_TRUE(engine.RunScript()) << engine.Messages.join('\n').toStdString();
    const QString d = dir.path() + '/';
    // findfirst puts a / between the folder and the name, matches *.avi regardless of case, and
    // lists the hidden file and the folder sub.avi but not notes.txt; with no match it returns an
    // empty string.
    EXPECT_EQ(out, d + ".hidden.avi\n" + d + "A.AVI\n" + d + "b.avi\n" + d + "sub.avi\n[]\n");
}

TEST(ScriptEngine, DeletingSendsEvenAReadOnlyFileToTheTrashAndRenamingNeverReplaces)
{
    QTemporaryDir dir, data;
    // XDG_DATA_HOME is set for the whole test process so the Trash lies in the temporary folder,
    // and it is unset at the end of the test.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString video = dir.filePath("clip.avi");
    {
        QFile f(video);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    // Only the owner may read the file, yet deleting still moves it to the Trash.
    QFile::setPermissions(video, QFileDevice::ReadOwner);
    QFile(dir.filePath("taken.avi")).open(QIODevice::WriteOnly);
    TVTScript engine;
    QString out;
    engine.OnShowMessage = [&out](const QString& text) { out += text + u'\n'; };
    engine.Interpreter().Params = {"s", dir.path() + '/'};
    engine.Script = "begin\n  if deletefiletorecyclebin(ParamStr(1) + 'clip.avi') then showmessage('trashed');\n"
                    "  if not deletefiletorecyclebin(ParamStr(1) + 'none.avi') then showmessage('no such file');\n"
                    "  renamefile(ParamStr(1) + 'taken.avi', ParamStr(1) + 'moved.avi');\n"
                    "  renamefile(ParamStr(1) + 'moved.avi', ParamStr(1) + 'moved.avi');\nend.";
    ASSERT_TRUE(engine.CompileScript());
    // The run fails on its last line: renaming moved.avi onto itself is refused because the target
    // exists, and the error is given at (5:3). The first rename and both deletions had already
    // happened.
    EXPECT_FALSE(engine.RunScript());
    EXPECT_EQ(out, "trashed\nno such file\n");
    EXPECT_FALSE(QFile::exists(video));
    EXPECT_TRUE(QFile::exists(data.filePath("Trash/files/clip.avi")));
    EXPECT_TRUE(QFile::exists(dir.filePath("moved.avi")));
    ASSERT_EQ(engine.Messages.size(), 1);
    EXPECT_TRUE(engine.Messages[0].startsWith("### Error while executing: [Runtime Error] (5:3): Cannot rename"))
        << engine.Messages[0].toStdString();
    qunsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace ts
