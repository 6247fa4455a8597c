#define _GNU_SOURCE /* memmem */
/* The second reference of the whole-command benchmarks: a program on
 * libcurl's easy API that sends the same requests as quorvel through one
 * re-used handle (so one keep-alive connection) and checks the same two
 * things of each reply (status 200, `"ok":true` in the body).
 * Usage: curl_client COUNT URL   (a "%d" in URL becomes 1..COUNT) */
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct body {
    char data[1 << 16];
    size_t size;
};

static size_t keep(char* data, size_t size, size_t count, void* user) {
    struct body* body = user;
    size_t n = size * count;
    if (n > sizeof body->data - body->size) return 0;
    memcpy(body->data + body->size, data, n);
    body->size += n;
    return n;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: curl_client COUNT URL\n");
        return 2;
    }
    int count = atoi(argv[1]);
    static struct body body;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    for (int i = 1; i <= count; ++i) {
        char url[1024];
        snprintf(url, sizeof url, argv[2], i);
        curl_easy_setopt(handle, CURLOPT_URL, url);
        body.size = 0;
        long status = 0;
        CURLcode rc = curl_easy_perform(handle);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK || status != 200 || !memmem(body.data, body.size, "\"ok\":true", 9)) {
            fprintf(stderr, "curl_client: request %d failed: %s\n", i, curl_easy_strerror(rc));
            return 1;
        }
    }
    curl_easy_cleanup(handle);
    curl_global_cleanup();
    return 0;
}
