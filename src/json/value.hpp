// The parsed JSON value as a complete type, for headers that hold one by value.
#pragma once

#include <nlohmann/json.hpp>

#include "json/record.hpp"
