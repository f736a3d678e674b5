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
