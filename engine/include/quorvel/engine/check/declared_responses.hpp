#pragma once
// The declared responses that the `schema` assertion checks, taken from an
// API description's responses: status text and fields, nested at any depth
// in their order (descriptions and nullability are not carried over).

#include "quorvel/engine/check/assertions.hpp"
#include "quorvel/engine/spec/spec_document.hpp"

namespace quorvel::engine::check {

check::DeclaredField declared_field_from(const spec::FieldDoc& field);
check::DeclaredResponse declared_response_from(const spec::ResponseDoc& response);

}  // namespace quorvel::engine::check
