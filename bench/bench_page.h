#pragma once
// A page for the make-patch and apply-patch commands in a bench: it holds
// the three fields, agrees to every question and keeps the last message.

#include "engine/commands/commands.h"

#include <stdexcept>
#include <string>

namespace vandrel::bench {

class BenchPage final : public CommandPage {
public:
    std::string fields[3];
    std::string lastMessage;
    std::string FieldText(int field) const override { return fields[field]; }
    void SetFieldText(int, const std::string&) override {}
    void SetButton(bool, const std::string&) override {}
    int ShowMessage(const std::string& text, const std::string&, unsigned flags) override
    {
        if (flags & kMbYesNo)
            return kIdYes;
        lastMessage = text;
        return kIdOk;
    }
    void ShowPlatformError(const std::string& message) override { throw std::runtime_error(message); }
};

} // namespace vandrel::bench
