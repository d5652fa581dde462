/*
 * Turns a job's outcome into the message box the user sees. Report picks the text, caption and
 * icon from the outcome's kind, and mostly puts the output's name before the command's own
 * wording. A Refused outcome goes to Notice instead, the plain informational box for refusals.
 */
#include "engine/commands/command_report.h"

#include "engine/texts/encoder_messages.h"
#include "engine/texts/shown_names.h"

namespace vandrel {

void Notice(CommandPage& page, std::string_view text)
{
    page.ShowMessage(std::string(text), std::string(kNoticeCaption), kMbIconInformation | kMbOk);
}

void Report(CommandPage& page, const CommandTexts& texts, const std::string& output, bool overwrite,
            const JobOutcome& outcome, const std::optional<std::string>& wantedOriginal)
{
    switch (outcome.kind) {
    case JobOutcome::Kind::ErrorText: {
        std::string text = ExplainEncoderMessage(outcome.errorText);
        // The wanted original's name is added only when the patch header named one and the
        // encoder's message means the wrong original was given.
        if (wantedOriginal && MeansWrongOriginal(outcome.errorText))
            text += std::string(kWantedOriginal) + QuotedName(*wantedOriginal);
        page.ShowMessage(text, "提示", kMbIconInformation | kMbOk);
        break;
    }
    case JobOutcome::Kind::Succeeded:
        page.ShowMessage(output + std::string(texts.succeeded), overwrite ? "提示" : "信息",
                         kMbIconInformation | kMbOk);
        break;
    case JobOutcome::Kind::Failed:
        // Only a failed replacement of an existing file gets the warning icon and its own caption;
        // otherwise the box stays informational.
        page.ShowMessage(output + std::string(texts.failed), overwrite ? "  错误" : "信息",
                         (overwrite ? kMbIconWarning : kMbIconInformation) | kMbOk);
        break;
    case JobOutcome::Kind::Cancelled:
        page.ShowMessage(output + std::string(kCancelled), "信息", kMbIconInformation | kMbOk);
        break;
    case JobOutcome::Kind::NotProven:
        page.ShowMessage(output + std::string(kPatchNotProven), "提示", kMbIconInformation | kMbOk);
        break;
    case JobOutcome::Kind::Refused:
        // Here errorText is the whole message, so the output's name is not put before it.
        Notice(page, outcome.errorText);
        break;
    }
}

} // namespace vandrel
