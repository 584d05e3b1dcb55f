// An NBP name: object, type and zone, each 8-bit text of at most 32 characters. Lookups carry
// a pattern of the same shape, where "=" as object or type stands for any name and zone "*" for
// the requester's own zone; names are compared without regard to the case of ASCII letters.
#pragma once

#include "wire/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace atalk {

constexpr std::size_t NBP_NAME_PART_MAX_CHARS = 32;
constexpr std::string_view NBP_ANY_NAME = "=";
constexpr std::string_view NBP_OWN_ZONE = "*";

struct Entity {
    std::string object{};
    std::string type{};
    std::string zone{NBP_OWN_ZONE}; // may be empty on the wire, which also means the own zone
};

enum class NameError : std::uint8_t {
    none,
    object_empty,
    object_too_long,
    type_empty,
    type_too_long,
    zone_too_long,
    no_colon,           // the tool syntax object:type[@zone] without the ':'
    zone_empty_after_at // "object:type@": an '@' must be followed by a zone
};

// What went wrong, in words a person can act on ("" for none).
std::string_view describe(NameError error);

// Object and type must hold 1 to 32 characters; the zone 0 to 32.
NameError check_entity(const Entity& entity);

// Reads the tool syntax object:type[@zone]: the object ends at the first ':', the type at the
// first '@' after it, and the zone is "*" when no '@' follows.
wire::Result<Entity, NameError> parse_entity(std::string_view text);

// object:type@zone, always with the zone.
std::string format_entity(const Entity& entity);

// Equal apart from the case of ASCII letters; bytes from 0x80 up compare as they are.
bool names_equal(std::string_view left, std::string_view right);

// Object and type as a LkUp compares them: "=" in the pattern matches any name. The zone is
// not compared here; whether a node answers for a zone is zone_answers's question.
bool entity_matches(const Entity& pattern, const Entity& name);

// A name with "=" as object or type is a pattern, not something a node can register.
bool has_wildcard(const Entity& entity);

// Whether a node answers a lookup for the requested zone. All nodes of an unrouted network share
// one zone, so a node that has heard no router answers whatever the zone; once a router is
// heard, zones mean something and the node answers only for "*", an empty zone or its own.
bool zone_answers(std::string_view requested, bool router_heard, std::string_view own_zone);

} // namespace atalk
