#pragma once
// Move-only owners of libcurl's handles: an easy handle (one transfer), a
// share handle (state that transfers share) and a header list.

#include <curl/curl.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace http {

class CurlEasy {
  public:
    CurlEasy() : handle_(curl_easy_init()) {
        if (handle_ == nullptr) throw std::runtime_error("curl_easy_init failed");
    }
    ~CurlEasy() {
        if (handle_ != nullptr) curl_easy_cleanup(handle_);
    }
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;
    CurlEasy(CurlEasy&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    CurlEasy& operator=(CurlEasy&& other) noexcept {
        if (this != &other) {
            if (handle_ != nullptr) curl_easy_cleanup(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    CURL* Get() const noexcept { return handle_; }

    // Sets an option that must take; a refusal is a programming error.
    template <typename T>
    void SetOption(CURLoption option, T value) {
        CURLcode code = curl_easy_setopt(handle_, option, value);
        if (code != CURLE_OK)
            throw std::runtime_error(std::string("curl_easy_setopt: ") + curl_easy_strerror(code));
    }

  private:
    CURL* handle_;
};

class CurlShare {
  public:
    CurlShare() : handle_(curl_share_init()) {
        if (handle_ == nullptr) throw std::runtime_error("curl_share_init failed");
    }
    ~CurlShare() {
        if (handle_ != nullptr) curl_share_cleanup(handle_);
    }
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;
    CurlShare(CurlShare&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    CurlShare& operator=(CurlShare&& other) noexcept {
        if (this != &other) {
            if (handle_ != nullptr) curl_share_cleanup(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    CURLSH* Get() const noexcept { return handle_; }

    void Share(curl_lock_data data) {
        CURLSHcode code = curl_share_setopt(handle_, CURLSHOPT_SHARE, data);
        if (code != CURLSHE_OK)
            throw std::runtime_error(std::string("curl_share_setopt: ") +
                                     curl_share_strerror(code));
    }

  private:
    CURLSH* handle_;
};

class CurlSlist {
  public:
    CurlSlist() = default;
    ~CurlSlist() {
        if (list_ != nullptr) curl_slist_free_all(list_);
    }
    CurlSlist(const CurlSlist&) = delete;
    CurlSlist& operator=(const CurlSlist&) = delete;
    CurlSlist(CurlSlist&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    CurlSlist& operator=(CurlSlist&& other) noexcept {
        if (this != &other) {
            if (list_ != nullptr) curl_slist_free_all(list_);
            list_ = std::exchange(other.list_, nullptr);
        }
        return *this;
    }

    void Append(const std::string& line) {
        curl_slist* grown = curl_slist_append(list_, line.c_str());
        if (grown == nullptr) throw std::runtime_error("curl_slist_append failed");
        list_ = grown;
    }

    curl_slist* Get() const noexcept { return list_; }

  private:
    curl_slist* list_ = nullptr;
};

}  // namespace http
