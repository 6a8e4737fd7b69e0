#pragma once
// Load on a web server at 127.0.0.1: wrk for GET rates, and concurrent
// posters for POST rates.

#include <string>

// Requests per second of `wrk -t2 -c8 -d<seconds>s` on the address; 0 when
// wrk fails or any response was not 2xx/3xx or any socket error occurred.
double wrk_rate(int port, const std::string& target, int seconds);

struct PostLoad {
    int posters = 0;
    int posts = 0;            // how many requests in all
    std::string target;       // path and query
    std::string content_type;
    // The body of post n (each poster takes the next number).
    std::string (*body)(int n) = nullptr;
    std::string success_mark;  // text every accepted response holds
};

struct PostResult {
    double seconds = 0;
    int accepted = 0;  // responses that were 200 and held the mark
};

// Runs the posts from load.posters threads, each with one HTTP/1.0
// connection per post.
PostResult run_posts(int port, const PostLoad& load);
