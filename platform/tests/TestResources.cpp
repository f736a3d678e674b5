// The resource table the layer's tests link in place of the program's.
// Its texts are in code page 932 (test_texts.h), as the program's are.
#include "PlatformResources.h"
#include "TestIcon.h"
#include "test_texts.h"

namespace {
const std::vector<uint8_t> programIcon = test_icon::ProgramLikeIcon();
}  // namespace

const PlatformResourceString kPlatformResourceStrings[] = {
    {103, "brindlex"}, {109, "BRINDLEX"}, {200, kViewer},  // 表 and ソ end in 0x5C
};
const unsigned kPlatformResourceStringCount = 3;

const PlatformResourceIcon kPlatformResourceIcons[] = {
    {107, programIcon.data(), static_cast<unsigned>(programIcon.size())},
};
const unsigned kPlatformResourceIconCount = 1;

// Menu 109, as the program's but with two items in its first pop-up.
const PlatformResourceMenuEntry kPlatformResourceMenuEntries[] = {
    {109, 0, 0, kFileMenu}, {109, 1, 201, kOpenItem},  {109, 1, 202, kExitItem},
    {109, 0, 0, kHelpMenu}, {109, 1, 203, kAboutItem},
};
const unsigned kPlatformResourceMenuEntryCount = 5;
