// The file dialogs' filter in Qt's form.
#pragma once

#include <string>

namespace vcl {

// "S-Records|*.s;*.mot|All|*.*" becomes the Qt filter
// "S-Records (*.s *.mot);;All (*)".
std::string QtFileFilter(const std::string& Filter);

}  // namespace vcl
