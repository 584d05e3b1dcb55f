// What the top row showed during a run, from the trace's row frames: the characters (UTF-8, one
// code point a cell) of every cell in a banner's colours, black on cyan or the MDA's reverse.
#pragma once

#include "machine/machine.h"

#include <string>
#include <vector>

namespace fuzz {

inline std::vector<std::string> banner_characters(machine::Machine& m) {
    std::vector<std::string> out;
    for (const auto& row : m.trace().events("row")) {
        const std::string text = row["text"];
        const std::string attrs = row["attrs"];
        std::size_t at = 0;
        for (std::size_t cell = 0; at < text.size() && cell * 2 + 1 < attrs.size(); ++cell) {
            const auto lead = static_cast<unsigned char>(text[at]);
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            const std::string attribute = attrs.substr(cell * 2, 2);
            if (attribute == "30" || attribute == "78")
                out.push_back(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

} // namespace fuzz
