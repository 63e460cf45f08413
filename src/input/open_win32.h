// How a name on the command line becomes the name the wide API opens. Windows builds only.
#ifndef ZENKAR_INPUT_OPEN_WIN32_H_
#define ZENKAR_INPUT_OPEN_WIN32_H_

#include <string>

namespace zenkar {

// `name` as typed while its full form fits in MAX_PATH; past that, the full name in the \\?\ form
// (\\?\UNC\server\share\... for a UNC name), which lifts the limit. A name already in the \\?\ or
// \\.\ form passes untouched.
std::wstring NameToOpen(const wchar_t* name);

}  // namespace zenkar

#endif  // ZENKAR_INPUT_OPEN_WIN32_H_
