// What a lookup found, as people and programs read it: aligned columns under a heading (name,
// type, zone, address), as network tools print their tables, or a JSON array of objects.
#pragma once

#include "atalk/nbp_service.h"

#include <string>
#include <vector>

namespace atalk_tool {

// The matches without repeats: tuples that differ only in their enumerator are one.
std::vector<atalk::NbpMatch> distinct_matches(const std::vector<atalk::NbpMatch>& found);

// A heading line and a line per match, each column as wide as its widest entry.
std::string lookup_table(const std::vector<atalk::NbpMatch>& matches);

// [{"name", "type", "zone", "address" ("net.node:socket"), "net", "node", "socket"}, ...] and
// a newline.
std::string lookup_json(const std::vector<atalk::NbpMatch>& matches);

} // namespace atalk_tool
