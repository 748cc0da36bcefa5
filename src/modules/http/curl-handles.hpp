#pragma once
// libcurl's handles as io::Handle owns them: an easy handle (one transfer), a
// share handle (state that transfers share) and a header list, each with the
// few operations the client needs. Move-only; the destructors and moves are
// the handle's.

#include <curl/curl.h>

#include <stdexcept>
#include <string>

#include "modules/io/c-handle.hpp"

namespace http {

class CurlEasy {
  public:
    // Throws std::runtime_error when libcurl cannot make one.
    CurlEasy() : handle_(curl_easy_init()) {
        if (handle_ == nullptr) throw std::runtime_error("curl_easy_init failed");
    }

    CURL* Get() const noexcept { return handle_.get(); }

    // Sets an option that must take; a refusal is a programming error.
    template <typename T>
    void SetOption(CURLoption option, T value) {
        CURLcode code = curl_easy_setopt(handle_.get(), option, value);
        if (code != CURLE_OK)
            throw std::runtime_error(std::string("curl_easy_setopt: ") + curl_easy_strerror(code));
    }

  private:
    io::Handle<CURL, curl_easy_cleanup> handle_;
};

class CurlShare {
  public:
    // Throws std::runtime_error when libcurl cannot make one.
    CurlShare() : handle_(curl_share_init()) {
        if (handle_ == nullptr) throw std::runtime_error("curl_share_init failed");
    }

    CURLSH* Get() const noexcept { return handle_.get(); }

    void Share(curl_lock_data data) {
        CURLSHcode code = curl_share_setopt(handle_.get(), CURLSHOPT_SHARE, data);
        if (code != CURLSHE_OK)
            throw std::runtime_error(std::string("curl_share_setopt: ") +
                                     curl_share_strerror(code));
    }

  private:
    io::Handle<CURLSH, curl_share_cleanup> handle_;
};

class CurlSlist {
  public:
    // Throws std::runtime_error when libcurl cannot grow the list.
    void Append(const std::string& line) {
        curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
        if (grown == nullptr) throw std::runtime_error("curl_slist_append failed");
        // curl_slist_append gives back the list's head: the one held already
        // (which must not be freed here) or, for an empty list, the new node.
        (void)list_.release();
        list_.reset(grown);
    }

    curl_slist* Get() const noexcept { return list_.get(); }

  private:
    io::Handle<curl_slist, curl_slist_free_all> list_;
};

}  // namespace http
