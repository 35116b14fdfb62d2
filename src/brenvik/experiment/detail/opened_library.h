#pragma once

// A shared library opened (dlopen) when it is first needed instead of linked:
// what a program links is loaded and bound at every start, which each
// encode and decode of brenvik-tool would pay. The library's functions are
// looked up once, into one table whose entries have the types its headers
// declare; `error` says why the library cannot be used ("" when it can).

#include <dlfcn.h>

#include <string>

namespace brenvik::detail {

// The library `file` opened, or nullptr with `error` set.
inline void* openLibrary(const char* file, std::string& error) {
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    error = std::string(file) + " could not be loaded" + (reason ? std::string(": ") + reason : "");
  }
  return handle;
}

// The function `name` of the opened library into `entry`, or `error` set.
template <class Function>
void takeLibraryFunction(void* handle, const char* file, const char* name, Function& entry, std::string& error) {
  if (!handle || !error.empty()) return;
  void* f = ::dlsym(handle, name);
  if (!f)
    error = std::string(file) + " has no function " + name;
  else
    entry = reinterpret_cast<Function>(f);
}

}  // namespace brenvik::detail

#define BRENVIK_LIBRARY_ENTRY(function) decltype(&::function) function = nullptr;
#define BRENVIK_LIBRARY_TAKE(function) \
  ::brenvik::detail::takeLibraryFunction(handle, file, #function, table.function, table.error);
// The table of a library: opened and filled on first use (thread-safe, as a
// function's static), closed again when a function is missing.
#define BRENVIK_LIBRARY_TABLE(Table, tableOf, fileName, FUNCTIONS)      \
  struct Table {                                                        \
    std::string error;                                                  \
    FUNCTIONS(BRENVIK_LIBRARY_ENTRY)                                    \
  };                                                                    \
  const Table& tableOf() {                                              \
    static const Table loaded = [] {                                    \
      Table table;                                                      \
      const char* file = fileName;                                      \
      void* handle = ::brenvik::detail::openLibrary(file, table.error); \
      FUNCTIONS(BRENVIK_LIBRARY_TAKE)                                   \
      if (handle && !table.error.empty()) ::dlclose(handle);            \
      return table;                                                     \
    }();                                                                \
    return loaded;                                                      \
  }
