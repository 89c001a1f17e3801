// The history's content tables (version 2): per day and area the posters,
// subjects, software and the hours and weekdays messages were written, and
// the imports that recorded them.
#pragma once

#include <string_view>

namespace kelvaron {

// The statements that add the content tables and their views to a
// history of version 1, and set its version to 2.
std::string_view content_schema();

}  // namespace kelvaron
