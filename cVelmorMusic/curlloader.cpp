// libcurl, loaded at the first transfer instead of at the start of every program that links the
// library: with its TLS, Kerberos, LDAP and SSH libraries it is some 30 shared objects, which cost
// a program's start more than its whole window does. The functions the library (and the
// application above it) calls are defined here with curl's own prototypes and forward to the
// loaded library; curl's other functions are not reachable without linking it.
//
// Threads: any. The first call loads the library once (std::call_once); a program that has
// loaded libcurl itself gets the same copy. Where it cannot be loaded, the reason goes to stderr
// once and every call fails as curl does when it has no memory: no handles, error codes.
#define CURL_DISABLE_TYPECHECK // the definitions below would otherwise meet curl's checking macros
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

// curl's prototypes put an enum (CURLoption, CURLINFO, CURLSHoption) before the "...". Their
// values fit an int, so the enum is passed and read back unchanged, as curl's own definitions of
// these functions do; clang warns about any enum there.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace {

// The soname every curl 7 and 8 release has kept.
constexpr const char *kCurlLibrary = "libcurl.so.4";

struct Curl {
    decltype(&curl_global_init_mem) global_init_mem = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_escape) easy_escape = nullptr;
    decltype(&curl_free) free_memory = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_share_init) share_init = nullptr;
    decltype(&curl_share_setopt) share_setopt = nullptr;
    decltype(&curl_share_cleanup) share_cleanup = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
};

template <typename Function> bool resolve(void *library, const char *name, Function &out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    if (!out)
        std::fprintf(stderr, "cVelmorMusic: %s has no %s\n", kCurlLibrary, name);
    return out != nullptr;
}

Curl load() {
    Curl curl;
    void *library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cVelmorMusic: cannot load %s: %s; no transfer can be made\n",
                     kCurlLibrary, dlerror());
        return curl;
    }
    // Kept loaded for the life of the process: handles made through it may live until exit.
    const bool complete = resolve(library, "curl_global_init_mem", curl.global_init_mem) &&
                          resolve(library, "curl_easy_init", curl.easy_init) &&
                          resolve(library, "curl_easy_setopt", curl.easy_setopt) &&
                          resolve(library, "curl_easy_perform", curl.easy_perform) &&
                          resolve(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                          resolve(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                          resolve(library, "curl_easy_strerror", curl.easy_strerror) &&
                          resolve(library, "curl_easy_escape", curl.easy_escape) &&
                          resolve(library, "curl_free", curl.free_memory) &&
                          resolve(library, "curl_slist_append", curl.slist_append) &&
                          resolve(library, "curl_slist_free_all", curl.slist_free_all) &&
                          resolve(library, "curl_share_init", curl.share_init) &&
                          resolve(library, "curl_share_setopt", curl.share_setopt) &&
                          resolve(library, "curl_share_cleanup", curl.share_cleanup) &&
                          resolve(library, "curl_url", curl.url) &&
                          resolve(library, "curl_url_get", curl.url_get) &&
                          resolve(library, "curl_url_set", curl.url_set) &&
                          resolve(library, "curl_url_cleanup", curl.url_cleanup);
    // All or nothing: a library missing one of them is too old to be used at all.
    return complete ? curl : Curl{};
}

const Curl &curl() {
    static std::once_flag once;
    static Curl loaded;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

// The argument of an option, by the option's number as curl assigns them: a long below 10000,
// then an object pointer, a function pointer, a curl_off_t and a blob pointer, 10000 apart.
CURLcode forwardEasyOption(CURL *handle, CURLoption option, va_list arguments) {
    const auto setopt = curl().easy_setopt;
    if (!setopt)
        return CURLE_FAILED_INIT;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        return setopt(handle, option, va_arg(arguments, long));
    if (option < CURLOPTTYPE_FUNCTIONPOINT)
        return setopt(handle, option, va_arg(arguments, void *));
    if (option < CURLOPTTYPE_OFF_T)
        return setopt(handle, option, va_arg(arguments, void (*)()));
    if (option < CURLOPTTYPE_BLOB)
        return setopt(handle, option, va_arg(arguments, curl_off_t));
    return setopt(handle, option, va_arg(arguments, void *));
}

} // namespace

extern "C" {

CURLcode curl_global_init_mem(long flags, curl_malloc_callback m, curl_free_callback f,
                              curl_realloc_callback r, curl_strdup_callback s,
                              curl_calloc_callback c) {
    const auto init = curl().global_init_mem;
    return init ? init(flags, m, f, r, s, c) : CURLE_FAILED_INIT;
}

CURL *curl_easy_init(void) {
    const auto init = curl().easy_init;
    return init ? init() : nullptr;
}

CURLcode curl_easy_setopt(CURL *handle, CURLoption option, ...) {
    va_list arguments;
    va_start(arguments, option);
    const CURLcode code = forwardEasyOption(handle, option, arguments);
    va_end(arguments);
    return code;
}

CURLcode curl_easy_perform(CURL *handle) {
    const auto perform = curl().easy_perform;
    return perform ? perform(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is asked for with a pointer to where it goes.
CURLcode curl_easy_getinfo(CURL *handle, CURLINFO info, ...) {
    const auto getinfo = curl().easy_getinfo;
    if (!getinfo)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    void *out = va_arg(arguments, void *);
    va_end(arguments);
    return getinfo(handle, info, out);
}

void curl_easy_cleanup(CURL *handle) {
    if (const auto cleanup = curl().easy_cleanup)
        cleanup(handle);
}

const char *curl_easy_strerror(CURLcode code) {
    const auto strerror = curl().easy_strerror;
    return strerror ? strerror(code) : "libcurl could not be loaded";
}

char *curl_easy_escape(CURL *handle, const char *text, int length) {
    const auto escape = curl().easy_escape;
    return escape ? escape(handle, text, length) : nullptr;
}

void curl_free(void *pointer) {
    if (const auto release = curl().free_memory)
        release(pointer);
}

curl_slist *curl_slist_append(curl_slist *list, const char *text) {
    const auto append = curl().slist_append;
    return append ? append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist *list) {
    if (const auto release = curl().slist_free_all)
        release(list);
}

CURLSH *curl_share_init(void) {
    const auto init = curl().share_init;
    return init ? init() : nullptr;
}

// What is shared and unshared is named by an int; the lock functions and their data are
// pointers.
CURLSHcode curl_share_setopt(CURLSH *share, CURLSHoption option, ...) {
    const auto setopt = curl().share_setopt;
    if (!setopt)
        return CURLSHE_NOT_BUILT_IN;
    va_list arguments;
    va_start(arguments, option);
    CURLSHcode code;
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
        code = setopt(share, option, va_arg(arguments, int));
        break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
        code = setopt(share, option, va_arg(arguments, void (*)()));
        break;
    default:
        code = setopt(share, option, va_arg(arguments, void *));
        break;
    }
    va_end(arguments);
    return code;
}

CURLSHcode curl_share_cleanup(CURLSH *share) {
    const auto cleanup = curl().share_cleanup;
    return cleanup ? cleanup(share) : CURLSHE_NOT_BUILT_IN;
}

CURLU *curl_url(void) {
    const auto make = curl().url;
    return make ? make() : nullptr;
}

CURLUcode curl_url_get(CURLU *handle, CURLUPart what, char **part, unsigned int flags) {
    const auto get = curl().url_get;
    return get ? get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU *handle, CURLUPart what, const char *part, unsigned int flags) {
    const auto set = curl().url_set;
    return set ? set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU *handle) {
    if (const auto cleanup = curl().url_cleanup)
        cleanup(handle);
}

} // extern "C"
