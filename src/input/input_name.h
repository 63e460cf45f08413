// A name as the system holds it: bytes on a POSIX system, UTF-16 on Windows, where only the wide
// API opens every name the system accepts (any script, past 260 characters). A name goes from
// the command line to the open and to the message in this form, never through a code page.
#ifndef ZENKAR_INPUT_INPUT_NAME_H_
#define ZENKAR_INPUT_INPUT_NAME_H_

namespace zenkar {

#ifdef _WIN32
using NameChar = wchar_t;
#else
using NameChar = char;
#endif

}  // namespace zenkar

#endif  // ZENKAR_INPUT_INPUT_NAME_H_
