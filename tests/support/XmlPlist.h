// Property-list fixtures: the body of the top dictionary wrapped in an XML property list.
#pragma once

#include <string>

namespace kestrova::test {

inline std::string xmlPlist(const std::string& dictBody) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
)" + dictBody +
           "</dict></plist>\n";
}

} // namespace kestrova::test
