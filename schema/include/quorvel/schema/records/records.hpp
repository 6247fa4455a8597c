#pragma once
// Every record of the workspace file formats.

#include "quorvel/schema/records/api_provider.hpp"
#include "quorvel/schema/records/auth_provider.hpp"
#include "quorvel/schema/records/chain.hpp"
#include "quorvel/schema/records/collection.hpp"
#include "quorvel/schema/records/overlay.hpp"
#include "quorvel/schema/records/request.hpp"
#include "quorvel/schema/records/route_matcher.hpp"
#include "quorvel/schema/records/settings.hpp"
