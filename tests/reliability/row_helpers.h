#pragma once
// Row builders shared by the reliability tables.

#include "scene.h"

#include <functional>
#include <string>

namespace vandrel::reliability {

// The original and target every row starts from, in the files folder.
void PutInputs(Scene& s, const std::string& original = "old.iso", const std::string& target = "new.iso");
// PutInputs, a stock patch "p.delta" between them, and the apply fields for
// rebuilding into "out.iso".
void PutPatchToApply(Scene& s);

// PutInputs, then both packed with `gzip -9` beside them as "old.iso.gz" and "new.iso.gz".
void PutGzipInputs(Scene& s);
// Puts a `gzip` first on PATH that records each start in the files folder.
void PutRecordingGzipFirstOnPath(Scene& s);
// What the recording gzip was started with; empty if it never ran.
std::string RecordedGzipStarts(const Scene& s);

// A refusal before any job: one notice, fields and files untouched.
Row Refused(std::string name, Command command, std::function<void(Scene&)> prepare,
            std::function<std::string(const Scene&)> text);

// A job that runs and ends in the encoder's (or interpreter's) own message.
Row EncoderComplains(std::string name, Command command, std::function<void(Scene&)> prepare,
                     std::function<std::string(const Scene&)> text, bool asOtherUser = false);

// A make-patch job on the fresh path that succeeds; the patch is checked by the stock encoder.
Row MakeSucceeds(std::string name, std::function<void(Scene&)> prepare);

// An apply-patch job on the fresh path that rebuilds the file `targetName` of the files folder.
Row ApplySucceeds(std::string name, std::function<void(Scene&)> prepare, std::string targetName);

// "<output> 补丁制作失败" / "<output> 应用补丁失败" on the fresh path.
Message FailedFresh(Command command, const std::string& output);

} // namespace vandrel::reliability
