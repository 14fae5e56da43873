#pragma once
// The answers to the batch commands' questions on the command line: yes to everything with
// --yes, yes to replacing outputs with --overwrite, else asked on the terminal; without a
// terminal a question is answered no and named with the option that would answer it.

#include "engine/commandengine.h"

namespace ts {

class CliConfirmer : public TConfirmer {
public:
    bool yes = false;
    bool overwrite = false;
    int refused = 0;  // questions answered no (or none) for want of an option or by the user

    TModalResult Confirm(const QString& text, bool withAll, TConfirmKind kind) override;
};

}  // namespace ts
