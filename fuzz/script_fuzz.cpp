// The script interpreter on any text: compiling must end with a message, running must end
// within the step limit and the memory budget, never with a crash.

#include "script/pascal.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// An object of the program, with a property and a method.
struct Thing : ts::pascal::Object {
    int64_t value = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 20000)
        return 0;
    using namespace ts::pascal;
    Interpreter in;
    // A few declarations like the program's, none of them touching files.
    in.AddRoutine(QStringLiteral("procedure showmessage(z:string);"), [](Call& c) { (void)c.String(0); });
    in.AddRoutine(QStringLiteral("function extractfilename(fichier:widestring):widestring;"),
                  [](Call& c) { c.Return(c.String(0).section(u'/', -1)); });
    in.AddRoutine(QStringLiteral("procedure names(ws:array of widestring);"), [](Call& c) { (void)c.Strings(0); });
    in.AddRoutine(QStringLiteral("procedure font(aName:widestring;aSize:integer;aColor:TColor;isBold:Boolean);"),
                  [](Call& c) { (void)c.Variants(); });
    in.AddType(QStringLiteral("TColor"), QStringLiteral("Integer"));
    in.AddType(QStringLiteral("TGUID"), QStringLiteral("record D1: LongWord; D2: Word; D3: Word; D4: array[0..7] of Byte; end"));
    in.AddType(QStringLiteral("TBorderIcon"), QStringLiteral("(biSystemMenu, biMinimize, biMaximize, biHelp)"));
    in.AddType(QStringLiteral("TBorderIcons"), QStringLiteral("set of TBorderIcon"));
    in.AddConstant(QStringLiteral("SecsPerDay"), QStringLiteral("Longint"), QStringLiteral("86400"));
    in.AddClass(QStringLiteral("TThing"));
    in.AddMethod(QStringLiteral("TThing"), QStringLiteral("constructor Create;"),
                 [](Call& c) { c.Return(std::make_shared<Thing>()); });
    in.AddProperty(QStringLiteral("TThing"), QStringLiteral("Value: Integer"),
                   [](Call& c) { c.Return(c.Object<Thing>(0).value); },
                   [](Call& c) { c.Object<Thing>(0).value = c.Integer(1); });
    in.AddMethod(QStringLiteral("TThing"), QStringLiteral("function Add(n: Integer): TThing;"), [](Call& c) {
        auto t = std::make_shared<Thing>();
        t->value = c.Object<Thing>(0).value + c.Integer(1);
        c.Return(std::move(t));
    });
    in.MaxSteps = 200000;
    in.MaxMemory = size_t(32) << 20;
    in.MaxStack = size_t(1) << 20;
    in.Params = {QStringLiteral("fuzz.txt"), QStringLiteral("a")};
    std::vector<Message> messages;
    const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (in.Compile(source, messages)) {
        QString error;
        in.Run(&error);
    } else if (messages.empty()) {
        __builtin_trap();  // a failed compilation always says why
    }
    return 0;
}
