// Turns the string table, the menus and the icons of the resource script into the C++
// resource table of the Linux platform layer (PlatformResources.h), so the
// texts have one source:
//   make_resource_table SCRIPT.rc resource.h ICON_DIR OUT.cpp
// Identifiers are resolved from the #define lines of resource.h; the texts
// (UTF-8 in the script) are written as their code page 932 bytes.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Cp932Literal.h"

namespace {

struct StringEntry {
    unsigned id;
    std::string text;
};

// A pop-up of the menu bar (depth 0) or an item of the pop-up before it (depth 1).
struct MenuEntry {
    unsigned menu;
    unsigned depth;
    unsigned command;
    std::string text;
};

struct IconEntry {
    unsigned id;
    std::vector<unsigned char> bytes;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The first identifier or number at the start of a line, and what follows it.
std::string FirstWord(const std::string& line, std::string* rest) {
    size_t end = 0;
    while (end < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
        ++end;
    if (rest) *rest = Trim(line.substr(end));
    return line.substr(0, end);
}

std::map<std::string, unsigned> ReadDefines(const std::string& header) {
    std::map<std::string, unsigned> defines;
    for (const std::string& line : Lines(header)) {
        std::istringstream words(line);
        std::string directive, name, value;
        if (!(words >> directive >> name >> value) || directive != "#define") continue;
        try {
            defines[name] = static_cast<unsigned>(std::stoul(value, nullptr, 0));
        } catch (const std::exception&) {
            // not a numeric identifier
        }
    }
    return defines;
}

unsigned Resolve(const std::map<std::string, unsigned>& defines, const std::string& name) {
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0])))
        return static_cast<unsigned>(std::stoul(name, nullptr, 0));
    auto found = defines.find(name);
    if (found == defines.end()) throw std::runtime_error("unknown identifier " + name);
    return found->second;
}

// A quoted resource-script text at the start of `quoted`: "" stands for one
// quote; \\, \n and \t are escapes. rest, if given, receives what follows it.
std::string Unquote(const std::string& quoted, std::string* rest = nullptr) {
    if (quoted.empty() || quoted[0] != '"') throw std::runtime_error("expected a text: " + quoted);
    std::string text;
    for (size_t i = 1; i < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c == '"') {
            if (i + 1 < quoted.size() && quoted[i + 1] == '"') {
                text += '"';
                ++i;
                continue;
            }
            if (rest) *rest = Trim(quoted.substr(i + 1));
            return text;
        }
        if (c == '\\' && i + 1 < quoted.size()) {
            const char next = quoted[++i];
            text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            continue;
        }
        text += c;
    }
    throw std::runtime_error("unterminated text: " + quoted);
}

bool IsBlockStart(const std::string& line) { return line == "BEGIN" || line == "{"; }
bool IsBlockEnd(const std::string& line) { return line == "END" || line == "}"; }

std::string StripComment(const std::string& line) {
    bool inText = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') inText = !inText;
        if (!inText && line.compare(i, 2, "//") == 0) return line.substr(0, i);
    }
    return line;
}

void ParseScript(const std::string& script, const std::map<std::string, unsigned>& defines,
                 const std::string& iconDirectory, std::vector<StringEntry>& strings,
                 std::vector<MenuEntry>& menus, std::vector<IconEntry>& icons) {
    int depth = 0;  // nesting of BEGIN/END blocks
    bool inStringTable = false;
    bool inMenu = false;
    unsigned menu = 0;
    for (const std::string& rawLine : Lines(script)) {
        const std::string line = Trim(StripComment(rawLine));
        if (line.empty() || line[0] == '#') continue;
        if (IsBlockStart(line)) {
            ++depth;
            continue;
        }
        if (IsBlockEnd(line)) {
            if (--depth == 0) inStringTable = inMenu = false;
            continue;
        }
        if (depth == 0) {
            std::string rest;
            const std::string name = FirstWord(line, &rest);
            if (name == "STRINGTABLE") {
                inStringTable = true;
                continue;
            }
            std::string afterType;
            const std::string type = FirstWord(rest, &afterType);
            if (type == "MENU" || type == "MENUEX") {
                inMenu = true;
                menu = Resolve(defines, name);
            } else if (type == "ICON") {
                const std::string file = ReadFile(iconDirectory + "/" + Unquote(afterType));
                icons.push_back({Resolve(defines, name), {file.begin(), file.end()}});
            }
        } else if (inMenu) {
            std::string rest;
            const std::string keyword = FirstWord(line, &rest);
            const unsigned entryDepth = static_cast<unsigned>(depth - 1);
            if (keyword == "POPUP" && entryDepth == 0) {
                menus.push_back({menu, 0, 0, Unquote(rest)});
            } else if (keyword == "MENUITEM" && entryDepth == 1 && !menus.empty()) {
                std::string afterText;
                const std::string text = Unquote(rest, &afterText);
                if (afterText.empty() || afterText[0] != ',') {
                    throw std::runtime_error("menu item without a command: " + line);
                }
                menus.push_back({menu, 1, Resolve(defines, Trim(afterText.substr(1))), text});
            } else {
                throw std::runtime_error("menu entry the layer cannot show: " + line);
            }
        } else if (inStringTable && depth == 1) {
            std::string rest;
            const std::string name = FirstWord(line, &rest);
            if (!rest.empty() && rest[0] == ',') rest = Trim(rest.substr(1));
            strings.push_back({Resolve(defines, name), Unquote(rest)});
        }
    }
}

std::string GenerateTable(const std::vector<StringEntry>& strings,
                          const std::vector<MenuEntry>& menus,
                          const std::vector<IconEntry>& icons) {
    std::ostringstream out;
    out << "// Generated from the resource script by make_resource_table. Do not edit.\n"
        << "#include \"PlatformResources.h\"\n\nnamespace {\n";
    for (const IconEntry& icon : icons) {
        out << "const unsigned char kIcon" << icon.id << "[] = {";
        for (size_t i = 0; i < icon.bytes.size(); ++i)
            out << (i % 16 ? " " : "\n    ") << static_cast<unsigned>(icon.bytes[i]) << ",";
        out << "\n};\n";
    }
    out << "}  // namespace\n\nconst PlatformResourceString kPlatformResourceStrings[] = {\n";
    for (const StringEntry& entry : strings)
        out << "    {" << entry.id << ", " << Cp932Literal(entry.text) << "},\n";
    if (strings.empty()) out << "    {0, nullptr},\n";
    out << "};\nconst unsigned kPlatformResourceStringCount = " << strings.size() << ";\n\n"
        << "const PlatformResourceMenuEntry kPlatformResourceMenuEntries[] = {\n";
    for (const MenuEntry& entry : menus)
        out << "    {" << entry.menu << ", " << entry.depth << ", " << entry.command << ", "
            << Cp932Literal(entry.text) << "},\n";
    if (menus.empty()) out << "    {0, 0, 0, nullptr},\n";
    out << "};\nconst unsigned kPlatformResourceMenuEntryCount = " << menus.size() << ";\n\n"
        << "const PlatformResourceIcon kPlatformResourceIcons[] = {\n";
    for (const IconEntry& icon : icons)
        out << "    {" << icon.id << ", kIcon" << icon.id << ", sizeof(kIcon" << icon.id << ")},\n";
    if (icons.empty()) out << "    {0, nullptr, 0},\n";
    out << "};\nconst unsigned kPlatformResourceIconCount = " << icons.size() << ";\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_resource_table SCRIPT.rc resource.h ICON_DIR OUT.cpp\n");
        return 2;
    }
    try {
        std::vector<StringEntry> strings;
        std::vector<MenuEntry> menus;
        std::vector<IconEntry> icons;
        ParseScript(ReadFile(argv[1]), ReadDefines(ReadFile(argv[2])), argv[3], strings, menus,
                    icons);
        std::ofstream out(argv[4], std::ios::binary);
        out << GenerateTable(strings, menus, icons);
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[4]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_resource_table: %s\n", error.what());
        return 1;
    }
    return 0;
}
