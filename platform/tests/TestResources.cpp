// The resource table the layer's tests link in place of the program's.
// Stored in CP932 (this file is compiled with -fexec-charset=CP932).
#include "PlatformResources.h"
#include "TestIcon.h"

namespace {
const std::vector<uint8_t> programIcon = test_icon::ProgramLikeIcon();
}  // namespace

const PlatformResourceString kPlatformResourceStrings[] = {
    {103, "brindlex"}, {109, "BRINDLEX"}, {200, "表示ソフト"},  // 表 and ソ end in 0x5C
};
const unsigned kPlatformResourceStringCount = 3;

const PlatformResourceIcon kPlatformResourceIcons[] = {
    {107, programIcon.data(), static_cast<unsigned>(programIcon.size())},
};
const unsigned kPlatformResourceIconCount = 1;

// Menu 109, as the program's but with two items in its first pop-up.
const PlatformResourceMenuEntry kPlatformResourceMenuEntries[] = {
    {109, 0, 0, "ファイル(&F)"}, {109, 1, 201, "開く(&O)"}, {109, 1, 202, "終了(&X)"},
    {109, 0, 0, "ヘルプ(&H)"},   {109, 1, 203, "情報(&A)"},
};
const unsigned kPlatformResourceMenuEntryCount = 5;
