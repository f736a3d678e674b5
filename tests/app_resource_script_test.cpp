// The resource script as Windows sees it: the .res file that windres compiles
// from it (BRINDLEX_RES_FILE), read back entry by entry.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PlatformResources.h"
#include "resource.h"

namespace {

// Decodes a compiled .res file into a map keyed by type and number, then compares the resources in
// it with the expected values. The suite's setup fills that shared map before the first test runs.
// Tests that look inside a resource fetch its bytes through Get and walk them with a Reader, whose
// position carries over from field to field; fields must therefore be read in the order of the
// format, including those whose value is thrown away. The menu test also checks the generated
// platform table against the same entries.
constexpr uint16_t kJapanese = 1041;

// Failures come back as a readable text that matches no expected one, so the caller's comparison
// fails and prints the reason.
std::u16string Cp932ToUtf16(const char* text) {
    iconv_t converter = iconv_open("UTF-16LE", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) return u"(no CP932 converter)";
    char* in = const_cast<char*>(text);
    size_t inLeft = std::strlen(text);
    // One or two CP932 bytes become one UTF-16 unit, so two output bytes per input byte are
    // enough: four double-byte characters are 8 bytes in, get 16 bytes of room and use 8.
    std::string out(inLeft * 2, '\0');
    char* to = &out[0];
    size_t outLeft = out.size();
    const size_t result = iconv(converter, &in, &inLeft, &to, &outLeft);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1)) return u"(not CP932)";
    std::u16string converted;
    // The size less outLeft is what iconv wrote. Units are put together byte by byte, so the
    // result does not depend on the byte order of the host.
    for (size_t i = 0; i + 1 < out.size() - outLeft; i += 2) {
        converted += char16_t(uint8_t(out[i]) | uint8_t(out[i + 1]) << 8);
    }
    return converted;
}
// Type ordinals of the Windows resource format, used as the first half of the map key.
constexpr uint16_t kMenu = 4, kDialog = 5, kStringTable = 6, kAccelerators = 9, kGroupIcon = 14;

// Little-endian reader over one resource's bytes.
class Reader {
public:
    // Keeps a reference, not a copy: the vector must outlive the reader.
    Reader(const std::vector<uint8_t>& resource, size_t start = 0) : bytes(resource), at(start) {}
    bool AtEnd() const { return at >= bytes.size(); }
    size_t Position() const { return at; }
    uint8_t Byte() { return Check(1) ? bytes[at++] : 0; }
    uint16_t Word() {
        // Both bytes are checked before either is taken, so a word cut off by the end of the data
        // reads as 0.
        if (!Check(2)) return 0;
        const uint16_t low = bytes[at++];
        return uint16_t(low | bytes[at++] << 8);
    }
    uint32_t Dword() { return uint32_t(Word()) | uint32_t(Word()) << 16; }
    std::u16string Text() {  // zero-terminated UTF-16
        std::u16string text;
        // The terminator is consumed but not stored, leaving the position on the next field. AtEnd
        // stops the loop if the data runs out before a zero comes.
        for (uint16_t c = Word(); c != 0 && !AtEnd(); c = Word()) text += char16_t(c);
        return text;
    }
    std::u16string Counted(uint16_t length) {
        std::u16string text;
        while (length-- > 0) text += char16_t(Word());
        return text;
    }
    // A name or number: 0xFFFF then an ordinal, else a text.
    std::pair<uint16_t, std::u16string> NameOrOrdinal() {
        // Peek leaves the position alone, so a text keeps its first character. An empty field is a
        // lone zero word and comes back as number 0 with an empty text.
        if (Peek() == 0xFFFF) {
            Word();
            return {Word(), u""};
        }
        return {0, Text()};
    }
    void Seek(size_t position) { at = position; }
    // Rounds the distance from base up to a multiple of 4: with base 100 and position 130, 30
    // becomes 32 and the position 132. An aligned position stays put.
    void AlignTo4(size_t base = 0) { at = base + (at - base + 3) / 4 * 4; }

private:
    uint16_t Peek() const { return at + 1 < bytes.size() ? bytes[at] | bytes[at + 1] << 8 : 0; }
    bool Check(size_t n) {
        if (at + n <= bytes.size()) return true;
        // Puts the position past the end, so later reads fail as well and loops that run until
        // AtEnd finish.
        at = bytes.size() + 1;
        ADD_FAILURE() << "read past the end of a resource";
        return false;
    }
    const std::vector<uint8_t>& bytes;
    size_t at;
};

struct Resource {
    uint16_t language;
    std::vector<uint8_t> data;
};

// (type, name) -> resource, for the numbered resources of the file.
std::map<std::pair<uint16_t, uint16_t>, Resource> ReadResFile(const std::string& path) {
    // A file that cannot be opened yields no bytes and so an empty map; the tests report that.
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    std::map<std::pair<uint16_t, uint16_t>, Resource> resources;
    Reader reader(file);
    while (!reader.AtEnd()) {
        // The header size and the header's padding both count from here.
        const size_t start = reader.Position();
        const uint32_t dataSize = reader.Dword();
        const uint32_t headerSize = reader.Dword();
        const auto type = reader.NameOrOrdinal();
        const auto name = reader.NameOrOrdinal();
        reader.AlignTo4(start);
        reader.Dword();  // data version
        reader.Word();   // memory flags
        const uint16_t language = reader.Word();
        // Taken from the header size, not from the reader's position, because the header goes on
        // after the language with fields that are not read here.
        const size_t dataStart = start + headerSize;
        // An entry whose data would run past the file ends the reading; the entries before it are
        // kept.
        if (dataStart + dataSize > file.size()) break;
        if (dataSize > 0)  // the file opens with an empty entry
            resources[{type.first, name.first}] = {
                language, std::vector<uint8_t>(file.begin() + dataStart,
                                               file.begin() + dataStart + dataSize)};
        // Entries start on multiples of 4: data that ends at 134 is followed by an entry at 136.
        reader.Seek(dataStart + dataSize);
        reader.AlignTo4();
    }
    return resources;
}

class ResourceScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { resources = ReadResFile(BRINDLEX_RES_FILE); }
    const Resource& Get(uint16_t type, uint16_t name) {
        // Static, so the reference returned after a failed lookup stays valid; its data is empty,
        // and a Reader over it is at its end at once.
        static const Resource kMissing{0, {}};
        auto found = resources.find({type, name});
        if (found == resources.end()) {
            ADD_FAILURE() << "no resource of type " << type << " named " << name;
            return kMissing;
        }
        return found->second;
    }
    static std::map<std::pair<uint16_t, uint16_t>, Resource> resources;
};
std::map<std::pair<uint16_t, uint16_t>, Resource> ResourceScriptTest::resources;

TEST_F(ResourceScriptTest, EverythingIsJapanese) {
    // Without this an empty map would pass, as the loop would have nothing to check.
    ASSERT_FALSE(resources.empty());
    for (const auto& [key, resource] : resources)
        EXPECT_EQ(resource.language, kJapanese) << "type " << key.first << " name " << key.second;
}

TEST_F(ResourceScriptTest, StringTable) {
    // Strings 96 to 111 share block 7, sixteen counted texts.
    Reader reader(Get(kStringTable, IDS_WINDOW_TITLE / 16 + 1).data);
    std::map<int, std::u16string> strings;
    // The block has no index, so the texts before an id must be read to reach it. Id 103 is in
    // block 103 / 16 + 1 = 7, at place 103 - 96 = 7 counted from 0. An unused id has length 0 and
    // takes just its length word.
    for (int id = 96; id < 112; ++id) strings[id] = reader.Counted(reader.Word());
    EXPECT_EQ(strings[IDS_WINDOW_TITLE], u"brindlex");
    EXPECT_EQ(strings[IDS_WINDOW_CLASS], u"BRINDLEX");
}

// kEnd marks the last entry of its level, so the last pop-up of the bar carries both flags.
constexpr uint16_t kPopup = 0x10, kEnd = 0x80;
using MenuItems = std::vector<std::tuple<uint16_t, uint16_t, std::u16string>>;  // flags, command

TEST_F(ResourceScriptTest, Menu) {
    Reader reader(Get(kMenu, IDR_MAIN_MENU).data);
    EXPECT_EQ(reader.Dword(), 0u);  // version 0, no extra header
    MenuItems items;
    while (!reader.AtEnd()) {
        const uint16_t flags = reader.Word();
        // A pop-up has no command word in the template; reading one would swallow the first
        // character of its text.
        const uint16_t command = (flags & kPopup) ? 0 : reader.Word();
        items.emplace_back(flags, command, reader.Text());
    }
    const MenuItems expected = {
        {kPopup, 0, u"ファイル(&F)"},
        {kEnd, IDM_EXIT, u"アプリケーションの終了(&X)"},
        {kPopup | kEnd, 0, u"ヘルプ(&H)"},
        {kEnd, IDM_ABOUT, u"バージョン情報 ...(&A)"},
    };
    EXPECT_EQ(items, expected);

    // The Linux layer draws its menu bar from the table generated out of the same
    // script: the same entries, texts in code page 932.
    MenuItems table;
    for (unsigned i = 0; i < kPlatformResourceMenuEntryCount; ++i) {
        const PlatformResourceMenuEntry& entry = kPlatformResourceMenuEntries[i];
        if (entry.menu != IDR_MAIN_MENU) continue;
        table.emplace_back(entry.depth == 0 ? kPopup : 0, entry.command, Cp932ToUtf16(entry.text));
    }
    // Stops the test on a difference in length, since the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(table.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // Only the pop-up flag: the table marks no ends of pop-ups.
        EXPECT_EQ(std::get<0>(table[i]), std::get<0>(items[i]) & kPopup) << i;
        EXPECT_EQ(std::get<1>(table[i]), std::get<1>(items[i])) << i;
        EXPECT_EQ(std::get<2>(table[i]), std::get<2>(items[i])) << i;
    }
}

TEST_F(ResourceScriptTest, AcceleratorsAreAltWithCharacterKeys) {
    constexpr uint16_t kAlt = 0x10, kLast = 0x80;
    Reader reader(Get(kAccelerators, IDR_ACCELERATORS).data);
    std::vector<std::tuple<uint16_t, char16_t, uint16_t>> entries;
    while (!reader.AtEnd()) {
        const uint16_t flags = reader.Word();
        const char16_t key = char16_t(reader.Word());
        entries.emplace_back(flags, key, reader.Word());
        // An entry is four words; left unread, this one would be taken for the flags of the next
        // entry.
        reader.Word();  // padding
    }
    // No FVIRTKEY (1): "?" and "/" are characters, not key codes.
    const std::vector<std::tuple<uint16_t, char16_t, uint16_t>> expected = {
        {kAlt, u'?', IDM_ABOUT}, {kAlt | kLast, u'/', IDM_ABOUT}};
    EXPECT_EQ(entries, expected);
}

TEST_F(ResourceScriptTest, AboutDialog) {
    constexpr uint32_t kSetFont = 0x40, kModalFrame = 0x80, kCaption = 0xC00000, kSysMenu = 0x80000,
                       kGroup = 0x20000, kTabStop = 0x10000;
    const std::vector<uint8_t>& data = Get(kDialog, IDD_ABOUT).data;
    Reader reader(data);
    EXPECT_EQ(reader.Word(), 1);       // DLGTEMPLATEEX version
    EXPECT_EQ(reader.Word(), 0xFFFF);  // and signature
    reader.Dword();                    // help id
    reader.Dword();                    // extended style
    const uint32_t style = reader.Dword();
    // Masked, so other style bits may be set without failing the test.
    EXPECT_EQ(style & (kSetFont | kModalFrame | kCaption | kSysMenu),
              kSetFont | kModalFrame | kCaption | kSysMenu);
    const uint16_t itemCount = reader.Word();
    const int16_t x = reader.Word(), y = reader.Word(), cx = reader.Word(), cy = reader.Word();
    EXPECT_EQ(std::make_tuple(x, y, cx, cy), std::make_tuple(22, 17, 230, 75));
    reader.NameOrOrdinal();  // menu
    reader.NameOrOrdinal();  // class
    EXPECT_EQ(reader.Text(), u"バージョン情報");
    // The font fields from here to the face name are present only because the style has kSetFont.
    EXPECT_EQ(reader.Word(), 9);  // points
    reader.Word();                // weight
    reader.Byte();                // italic
    reader.Byte();                // character set
    EXPECT_EQ(reader.Text(), u"System");

    struct Item {
        uint32_t style;
        int16_t x, y, cx, cy;
        uint32_t id;
        uint16_t controlClass;  // 0x80 button, 0x82 static
        std::pair<uint16_t, std::u16string> content;
    };
    std::vector<Item> items;
    for (int i = 0; i < itemCount; ++i) {
        // Each item starts on a multiple of 4 from the start of the resource, while the text or
        // extra bytes before it can end in between.
        reader.AlignTo4();
        Item item;
        reader.Dword();  // help id
        reader.Dword();  // extended style
        item.style = reader.Dword();
        item.x = reader.Word();
        item.y = reader.Word();
        item.cx = reader.Word();
        item.cy = reader.Word();
        item.id = reader.Dword();
        // Built-in control classes are stored as ordinals; a class given by name would show up
        // here as 0.
        item.controlClass = reader.NameOrOrdinal().first;
        item.content = reader.NameOrOrdinal();
        const uint16_t extra = reader.Word();
        // Creation data has its own length and must be skipped to reach the next item.
        for (int b = 0; b < extra; ++b) reader.Byte();
        items.push_back(item);
    }
    // Items 0 to 3 are indexed below, so a different count must end the test here.
    ASSERT_EQ(items.size(), 4u);
    // The icon: static SS_ICON (3) showing icon group 107. windres leaves an
    // icon control's size to the icon, so only its place is compared.
    EXPECT_EQ(items[0].controlClass, 0x82);
    EXPECT_EQ(items[0].style & 0x1F, 3u);
    EXPECT_EQ(items[0].id, 2u);
    EXPECT_EQ(std::make_tuple(items[0].x, items[0].y), std::make_tuple(14, 9));
    EXPECT_EQ(items[0].content, std::make_pair(uint16_t(IDI_APP), std::u16string()));
    const std::u16string texts[] = {u"brindlex Version 1.0"};
    for (int line = 1; line <= 2; ++line) {
        SCOPED_TRACE("text line " + std::to_string(line));
        EXPECT_EQ(items[line].controlClass, 0x82);
        // The mask covers the static control's type bits and the group flag: equality means type 0
        // with the group flag set.
        EXPECT_EQ(items[line].style & (0x1F | kGroup), kGroup);  // SS_LEFT is 0
        EXPECT_EQ(items[line].id, 0xFFFFFFFFu);
        EXPECT_EQ(std::make_tuple(items[line].x, items[line].y, items[line].cx, items[line].cy),
                  std::make_tuple(49, 10 * line, 119, 8));
        EXPECT_FALSE(items[line].content.second.empty());
    }
    EXPECT_EQ(items[1].content.second, texts[0]);
    EXPECT_EQ(items[3].controlClass, 0x80);
    // The low four bits are the button type, and 1 is the default push button.
    EXPECT_EQ(items[3].style & (0xF | kGroup | kTabStop), 1u | kGroup | kTabStop);
    EXPECT_EQ(items[3].id, 1u);  // IDOK
    EXPECT_EQ(std::make_tuple(items[3].x, items[3].y, items[3].cx, items[3].cy),
              std::make_tuple(195, 6, 30, 11));
    EXPECT_EQ(items[3].content.second, u"OK");
}

TEST_F(ResourceScriptTest, BothIconGroupsHoldTheEightImages) {
    const std::set<std::pair<int, int>> expected = {{16, 4}, {32, 4},  {16, 8},  {32, 8},
                                                    {48, 8}, {16, 32}, {32, 32}, {48, 32}};
    for (uint16_t group : {IDI_APP, IDI_APP_SMALL}) {
        SCOPED_TRACE("icon group " + std::to_string(group));
        Reader reader(Get(kGroupIcon, group).data);
        reader.Word();
        EXPECT_EQ(reader.Word(), 1);  // icons
        const uint16_t count = reader.Word();
        std::set<std::pair<int, int>> images;
        for (int i = 0; i < count; ++i) {
            const int width = reader.Byte(), height = reader.Byte();
            reader.Byte();  // colour count
            reader.Byte();
            reader.Word();  // planes
            const int bits = reader.Word();
            reader.Dword();  // bytes
            // In a compiled group an entry ends with the number of a separate icon resource, which
            // is looked up below.
            const uint16_t icon = reader.Word();
            EXPECT_EQ(width, height);
            images.insert({width, bits});
            EXPECT_FALSE(Get(3, icon).data.empty());  // the image itself (RT_ICON)
        }
        // The set merges duplicates, so the count is checked too: eight entries and eight
        // different pairs mean that no image is repeated.
        EXPECT_EQ(count, 8);
        EXPECT_EQ(images, expected);
    }
}

}  // namespace
