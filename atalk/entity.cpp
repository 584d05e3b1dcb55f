#include "atalk/entity.h"

#include <algorithm>

namespace atalk {

namespace {

constexpr char fold_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool matches_part(std::string_view pattern, std::string_view name) {
    return pattern == NBP_ANY_NAME || names_equal(pattern, name);
}

} // namespace

std::string_view describe(NameError error) {
    switch (error) {
    case NameError::none:
        return "";
    case NameError::object_empty:
        return "the object name is empty";
    case NameError::object_too_long:
        return "the object name has more than 32 characters";
    case NameError::type_empty:
        return "the type name is empty";
    case NameError::type_too_long:
        return "the type name has more than 32 characters";
    case NameError::zone_too_long:
        return "the zone name has more than 32 characters";
    case NameError::no_colon:
        return "there is no ':' between object and type (the form is object:type[@zone])";
    case NameError::zone_empty_after_at:
        return "nothing follows the '@' (leave out \"@zone\" for zone *)";
    }
    return "unknown name error";
}

NameError check_entity(const Entity& entity) {
    if (entity.object.empty()) {
        return NameError::object_empty;
    }
    if (entity.object.size() > NBP_NAME_PART_MAX_CHARS) {
        return NameError::object_too_long;
    }
    if (entity.type.empty()) {
        return NameError::type_empty;
    }
    if (entity.type.size() > NBP_NAME_PART_MAX_CHARS) {
        return NameError::type_too_long;
    }
    if (entity.zone.size() > NBP_NAME_PART_MAX_CHARS) {
        return NameError::zone_too_long;
    }
    return NameError::none;
}

wire::Result<Entity, NameError> parse_entity(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return NameError::no_colon;
    }
    std::string_view object = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    std::size_t at = rest.find('@');
    std::string_view type = rest.substr(0, at);
    std::string_view zone = NBP_OWN_ZONE;
    if (at != std::string_view::npos) {
        zone = rest.substr(at + 1);
        if (zone.empty()) {
            return NameError::zone_empty_after_at;
        }
    }
    Entity entity{std::string(object), std::string(type), std::string(zone)};
    if (NameError error = check_entity(entity); error != NameError::none) {
        return error;
    }
    return entity;
}

std::string format_entity(const Entity& entity) {
    return entity.object + ":" + entity.type + "@" + entity.zone;
}

bool names_equal(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return fold_ascii(a) == fold_ascii(b); });
}

bool entity_matches(const Entity& pattern, const Entity& name) {
    return matches_part(pattern.object, name.object) && matches_part(pattern.type, name.type);
}

bool has_wildcard(const Entity& entity) {
    return entity.object == NBP_ANY_NAME || entity.type == NBP_ANY_NAME;
}

bool zone_answers(std::string_view requested, bool router_heard, std::string_view own_zone) {
    if (!router_heard) {
        return true;
    }
    return requested.empty() || requested == NBP_OWN_ZONE || names_equal(requested, own_zone);
}

} // namespace atalk
