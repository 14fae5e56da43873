// Feeds arbitrary bytes to the per-user store's text format. Beside memory safety it
// checks that whatever was read writes out as a file that reads back whole and the same.

#include "actions/regpreferences.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace ts;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString damage;
    const auto tree = TRegPreferencesMan::Parse(bytes, &damage);
    const QByteArray once = TRegPreferencesMan::Serialize(*tree);
    QString again;
    const auto reread = TRegPreferencesMan::Parse(once, &again);
    Check(again.isEmpty());
    Check(TRegPreferencesMan::Serialize(*reread) == once);
    return 0;
}
