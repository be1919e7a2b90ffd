// Download address resolution: the track's download information lists encodings, each with the
// address of a small XML document on a storage host; the document and the signature carried in
// its address make the final address of the audio file.
#include "alloc.h"
#include "cVelmorMusic.h"
#include "cVelmorTransfer.h"
#include "errors.h"
#include "parsing.h"
#include "tokenhosts.h"

#include <cctype>
#include <cstring>
#include <pugixml.hpp>
#include <string>

namespace {

struct InfoReply {
    CURLcode code = CURLE_OK;
    long httpStatus = 0;
    cvm_limited_reply limited;
    const reply_str_t &body = limited.reply;
};

// The second request of an entry: GET of the information address with only the token header,
// and that only when the address's host may have the token; any other host is asked without it.
bool fetchInfo(const char *address, const char *token, InfoReply &out) {
    cvm_header_list headers; // made before the handle, so that it outlives the handle
    cvm_curl_handle handle(curl_easy_init());
    if (!handle)
        return false;
    cvm_limited_reply_init(&out.limited);
    if (cvm_may_receive_token(address)) {
        std::string authorization = cvm_format("Authorization: OAuth %s", token ? token : "");
        if (!cvm_append_headers(headers, {authorization.c_str()})) {
            out.code = CURLE_OUT_OF_MEMORY;
            return true;
        }
    }
    CURL *easy = handle.get();
    c_velmor_transfer_prepare(easy, 1);
    curl_easy_setopt(easy, CURLOPT_URL, address); // none: curl reports a missing address
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_HEADER, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, cvm_write_limited);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &out.limited);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(out.limited.maxBytes));
    out.code = cvm_limited_result(curl_easy_perform(easy), out.limited);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.httpStatus);
    return true;
}

bool isSuccessStatus(long httpStatus) {
    return httpStatus >= 200 && httpStatus <= 299;
}

// The value after "sign=" up to the next "&", or to the end of the address.
bool signOf(const char *address, std::string &sign) {
    const char *start = address ? std::strstr(address, "sign=") : nullptr;
    if (!start)
        return false;
    start += 5;
    const char *end = std::strchr(start, '&');
    sign.assign(start, end ? static_cast<size_t>(end - start) : std::strlen(start));
    return true;
}

// An element's character content: all its text and CDATA pieces, also those a comment splits.
std::string textOf(const pugi::xml_node &element) {
    std::string text;
    for (pugi::xml_node child : element.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

// Beside its one root element a document holds only comments, processing instructions and the
// declarations.
bool hasOneRootAlone(const pugi::xml_document &document) {
    int elements = 0;
    for (pugi::xml_node node : document.children()) {
        if (node.type() == pugi::node_element)
            ++elements;
        else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            return false;
    }
    return elements == 1;
}

// Whether the "&" at text starts a reference that pugixml expands: one of the five predefined
// entities, or a character reference ("&#65;", "&#x41;"). pugixml leaves any other one, an
// entity the document would have to declare, in the text as it stands.
bool isExpandedReference(const char *text) {
    for (const char *named : {"&lt;", "&gt;", "&amp;", "&apos;", "&quot;"})
        if (std::strncmp(text, named, std::strlen(named)) == 0)
            return true;
    if (text[1] != '#')
        return false;
    const bool hex = text[2] == 'x';
    const char *digits = text + (hex ? 3 : 2);
    const char *end = digits;
    while (hex ? std::isxdigit(static_cast<unsigned char>(*end))
               : std::isdigit(static_cast<unsigned char>(*end)))
        ++end;
    return end > digits && *end == ';';
}

bool expandsEveryReference(const char *raw) {
    for (const char *amp = std::strchr(raw, '&'); amp; amp = std::strchr(amp + 1, '&'))
        if (!isExpandedReference(amp))
            return false;
    return true;
}

// Reads the document again without expanding references, and looks at every text and attribute
// value as written. An undefined entity ("&lol9;") would otherwise pass into the address as
// text, so a document that holds one is refused as XML 1.0 refuses it. CDATA is literal text and
// is not looked at.
bool referencesOnlyKnownEntities(const char *xml, size_t length, unsigned int flags) {
    if (!std::memchr(xml, '&', length))
        return true;
    pugi::xml_document raw;
    if (!raw.load_buffer(xml, length, flags & ~pugi::parse_escapes))
        return false;
    pugi::xml_node node = raw.first_child();
    while (node) {
        if (node.type() == pugi::node_pcdata && !expandsEveryReference(node.value()))
            return false;
        for (pugi::xml_attribute attribute : node.attributes())
            if (!expandsEveryReference(attribute.value()))
                return false;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != raw && !node.next_sibling())
            node = node.parent();
        node = node == raw ? pugi::xml_node() : node.next_sibling();
    }
    return true;
}

} // namespace

bool cvm_compose_download_address(const char *info_address, const char *codec, const char *xml,
                                  size_t length, std::string &address, std::string &problem) {
    problem.clear();
    std::string sign;
    if (!signOf(info_address, sign))
        return false; // an information address without a signature is skipped without a word
    pugi::xml_document document;
    // As a fragment, so that pugixml keeps the text around the root it would otherwise drop, and
    // the check below can refuse it along with a second root.
    const unsigned int flags = pugi::parse_default | pugi::parse_fragment;
    pugi::xml_parse_result parsed = document.load_buffer(xml, length, flags);
    if (!parsed) {
        problem =
            std::string("download information is not well-formed XML: ") + parsed.description();
        return false;
    }
    if (!hasOneRootAlone(document)) {
        problem = "download information is not well-formed XML: not exactly one root element";
        return false;
    }
    if (!referencesOnlyKnownEntities(xml, length, flags)) {
        problem = "download information is not well-formed XML: a reference to an undefined entity";
        return false;
    }
    pugi::xml_node root = document.document_element();
    pugi::xml_node host = root.child("host"), path = root.child("path"), ts = root.child("ts");
    if (!host || !path || !ts) {
        problem = "download information lacks host, path or ts";
        return false;
    }
    std::string hostText = textOf(host), pathText = textOf(path), tsText = textOf(ts);
    address = cvm_format("https://%s/get-%s/%s/%s%s", hostText.c_str(), codec, sign.c_str(),
                         tsText.c_str(), pathText.c_str());
    return true;
}

namespace {

void walkDownloadInfo(void *context, const cJSON *result, const char *error) {
    auto *ctx = static_cast<method_ctx_t *>(context);
    auto callback = reinterpret_cast<address_cb_t>(ctx->callback);
    if (error)
        return cvm_report_address(context, error);
    if (!cJSON_IsArray(result))
        return; // download information is a list of entries; anything else holds none
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, result) {
        const cJSON *codecMember = cJSON_GetObjectItem(entry, "codec");
        const cJSON *infoMember = cJSON_GetObjectItem(entry, "downloadInfoUrl");
        const char *codec = cJSON_IsString(codecMember) ? codecMember->valuestring : nullptr;
        const char *info = cJSON_IsString(infoMember) ? infoMember->valuestring : nullptr;
        if (!codec) {
            cvm_report_address(context, "download information entry without codec");
            continue;
        }
        if (!cvm_is_header_safe(ctx->token)) {
            cvm_report_address(context, "refusing to send a token that holds a line break");
            return;
        }
        InfoReply reply;
        if (!fetchInfo(info, ctx->token, reply))
            continue;
        if (reply.code != CURLE_OK) {
            const char *text = curl_easy_strerror(reply.code);
            cvm_failure_mark mark(text, cvm_kind_of_transfer(reply.code));
            cvm_report_address(context, text);
            continue;
        }
        // A storage host that fails sends an error page, not the document: its body is not read,
        // even where it would pass for one. Its status tells the kind, as the API's does.
        if (!isSuccessStatus(reply.httpStatus)) {
            const std::string text = cvm_format(
                "download information: the storage host answered HTTP %ld", reply.httpStatus);
            cvm_failure_mark mark(text.c_str(), cvm_kind_of_status(reply.httpStatus));
            cvm_report_address(context, text.c_str());
            continue;
        }
        std::string address, problem;
        if (!cvm_compose_download_address(info, codec, reply.body.ptr ? reply.body.ptr : "",
                                          reply.body.len, address, problem)) {
            if (!problem.empty())
                cvm_report_address(context, problem.c_str());
            continue;
        }
        if (callback && callback(ctx->user_data, address.c_str(), nullptr))
            return;
    }
}

} // namespace

extern "C" void c_velmor_music_get_download_url_cb(void *context, const char *result,
                                                   const char *error) {
    cvm_parse_result_text(context, result, error, walkDownloadInfo, cvm_report_address);
}

extern "C" int c_velmor_music_get_download_url(const char *token, const char *track_id,
                                               void *user_data, address_cb_t callback) {
    return cvm_guard(-1, [&] {
        method_ctx_t ctx{user_data, reinterpret_cast<void *>(callback), nullptr, token, nullptr};
        if (!cvm_is_safe_id(track_id, false)) {
            cvm_report_address(&ctx, cvm_unsafe_id_error("track id", track_id).c_str());
            return -1;
        }
        std::string path = cvm_format("tracks/%s/download-info", track_id);
        return cvm_run_method_json("GET", token, nullptr, &ctx, walkDownloadInfo, path.c_str(), {});
    });
}
