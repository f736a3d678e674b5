// Writes a header of CP932 text constants from a UTF-8 list, so the Japanese
// texts reach the program as Windows stores them whatever the compiler:
//   make_cp932_header TEXTS.txt OUT.h
// Each line of the list is a name and its text, split by the first space;
// empty lines and lines starting with # are skipped.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Cp932Literal.h"

namespace {

std::string Header(std::istream& list, const std::string& listName) {
    std::ostringstream out;
    out << "// Generated from " << listName << " by make_cp932_header. Do not edit.\n"
        << "#pragma once\n";
    int lineNumber = 0;
    for (std::string line; std::getline(list, line);) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        if (space == 0 || space == std::string::npos) {
            throw std::runtime_error(listName + ":" + std::to_string(lineNumber) +
                                     ": expected a name, a space and a text");
        }
        const std::string text = line.substr(space + 1);
        // Quoted, so that a text ending in a backslash cannot continue the comment.
        out << "\n// \"" << text << "\"\nconst char " << line.substr(0, space)
            << "[] = " << Cp932Literal(text) << ";\n";
    }
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_cp932_header TEXTS.txt OUT.h\n");
        return 2;
    }
    try {
        std::ifstream list(argv[1], std::ios::binary);
        if (!list) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::string path = argv[1];
        const std::string header = Header(list, path.substr(path.find_last_of('/') + 1));
        std::ofstream out(argv[2], std::ios::binary);
        out << header;
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_cp932_header: %s\n", error.what());
        return 1;
    }
    return 0;
}
