#pragma once
// Reading JSON text into the flat tree by the JSON reader's events, without
// the general value in between: the tree merges a repeated key as the value
// would, in time that follows the text.

#include <cstddef>
#include <nlohmann/json.hpp>

#include "quorvel/engine/text/json_tree.hpp"

namespace quorvel::engine::text {

// The JSON reader's events (nlohmann's SAX interface) into the flat tree;
// it never refuses one. A caller adds parse_error, and whatever else it
// checks, around it.
class JsonTreeEvents {
  public:
    bool null() {
        builder_.null();
        return true;
    }
    bool boolean(bool v) {
        builder_.boolean(v);
        return true;
    }
    bool number_integer(nlohmann::ordered_json::number_integer_t v) {
        builder_.integer(v);
        return true;
    }
    bool number_unsigned(nlohmann::ordered_json::number_unsigned_t v) {
        builder_.unsigned_integer(v);
        return true;
    }
    bool number_float(nlohmann::ordered_json::number_float_t v,
                      const nlohmann::ordered_json::string_t&) {
        builder_.real(v);
        return true;
    }
    bool string(nlohmann::ordered_json::string_t& v) {
        builder_.string(v);
        return true;
    }
    bool binary(nlohmann::ordered_json::binary_t&) { return false; }  // JSON text holds none
    bool start_object(std::size_t) {
        builder_.start_container(JsonKind::object);
        return true;
    }
    bool key(nlohmann::ordered_json::string_t& v) {
        builder_.key(v);
        return true;
    }
    bool end_object() {
        builder_.end_container();
        return true;
    }
    bool start_array(std::size_t) {
        builder_.start_container(JsonKind::array);
        return true;
    }
    bool end_array() {
        builder_.end_container();
        return true;
    }

    JsonTree take() { return builder_.take(); }

  private:
    JsonTreeBuilder builder_;
};

}  // namespace quorvel::engine::text
