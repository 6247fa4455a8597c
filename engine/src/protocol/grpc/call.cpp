/*
 * Runs one gRPC call as a libcurl HTTP/2 transfer on a channel's handle. The message is checked
 * against its limit, compressed and framed; prepare_stream then points the handle at a StreamSink,
 * whose callbacks collect the head, messages and trailers. After the transfer, finish_stream must
 * detach the sink, headers and error buffer before they go out of scope. The outcome is then read
 * in a fixed order, from missing HTTP/2 through sink failures and transport errors to the server's
 * own status.
 */
#include "protocol/grpc/call.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "protocol/grpc/compression.hpp"
#include "protocol/grpc/stream_sink.hpp"
#include "quorvel/engine/text/unicode_case.hpp"

namespace quorvel::engine::protocol::grpc {
namespace {

using schema::GrpcCompression;

Status status(StatusCode code, std::string message, Metadata metadata = {}) {
    return Status{code, std::move(message), std::move(metadata)};
}

HeaderList request_headers(const CallRequest& request) {
    HeaderList list;
    const auto add = [&](const std::string& line) {
        // curl_slist_append returns the head of the list, so ownership is released for the append
        // and taken back from its result.
        list.reset(curl_slist_append(list.release(), line.c_str()));
    };
    add("content-type: application/grpc");
    add("te: trailers");
    // A name with nothing after the colon tells libcurl to leave out a header it would add itself,
    // here its default Accept and a possible Expect: 100-continue.
    add("Accept:");
    add("Expect:");
    if (request.send_compression != GrpcCompression::none)
        add(fmt::format("grpc-encoding: {}", encoding_name(request.send_compression)));
    if (request.accept_compression != GrpcCompression::none)
        add(fmt::format("grpc-accept-encoding: {}", encoding_name(request.accept_compression)));
    if (request.timeout_ms != 0)
        add(fmt::format("grpc-timeout: {}", timeout_text(request.timeout_ms)));
    // libcurl sends an empty-valued header only when it is written "name;", since "name:" would
    // remove the header instead.
    for (const auto& [name, value] : request.metadata)
        add(value.empty() ? name + ";" : name + ": " + value);
    return list;
}

// Called once the connection is up (made or found), before the request goes
// out: a TLS server that chose no h2 in ALPN cannot take a gRPC call, and
// the request is not sent to it in HTTP/1.1.
int on_connected(void* user, char*, char*, int, int) {
    auto* sink = static_cast<StreamSink*>(user);
    sink->connected = true;
    // The handle is set only for TLS channels. A plain one has no ALPN result to ask for and goes
    // ahead.
    if (sink->handle == nullptr || agreed_on_h2(static_cast<CURL*>(sink->handle)))
        return CURL_PREREQFUNC_OK;
    sink->not_http2 = true;
    return CURL_PREREQFUNC_ABORT;
}

// A later stream of a channel that finds the channel's connection gone may
// not open another: it would ask for HTTP/2 the way that suits a connection
// already made, which on a new plain one means HTTP/1.1.
curl_socket_t refuse_new_connection(void* user, curlsocktype, curl_sockaddr*) {
    static_cast<StreamSink*>(user)->connection_lost = true;
    return CURL_SOCKET_BAD;
}

}  // namespace

void apply_grpc_settings(CallRequest& call, const std::optional<schema::GrpcSettings>& grpc) {
    if (!grpc) return;
    // An unset reply limit keeps the value already in the call, whereas an unset request limit on
    // the next line clears it to no limit.
    if (grpc->max_decoding_message_bytes) call.max_reply_bytes = *grpc->max_decoding_message_bytes;
    call.max_request_bytes = grpc->max_encoding_message_bytes;
    call.send_compression = grpc->send_compression.value_or(GrpcCompression::none);
    call.accept_compression = grpc->accept_compression.value_or(GrpcCompression::none);
}

std::string timeout_text(std::uint64_t timeout_ms) {
    constexpr std::uint64_t kMax = 99'999'999;
    // Each bound is tested before multiplying, so the product stays within eight digits: 99 gives
    // 99000000n, 100 gives 100000u and 100000 gives 100000m. From seconds upward the division
    // rounds down, so 100000999 gives 100000S. Hours are capped at the eight-digit maximum.
    if (timeout_ms <= kMax / 1'000'000) return fmt::format("{}n", timeout_ms * 1'000'000);
    if (timeout_ms <= kMax / 1'000) return fmt::format("{}u", timeout_ms * 1'000);
    if (timeout_ms <= kMax) return fmt::format("{}m", timeout_ms);
    if (timeout_ms / 1'000 <= kMax) return fmt::format("{}S", timeout_ms / 1'000);
    if (timeout_ms / 60'000 <= kMax) return fmt::format("{}M", timeout_ms / 60'000);
    return fmt::format("{}H", std::min<std::uint64_t>(timeout_ms / 3'600'000, kMax));
}

std::expected<std::string, Status> frame_message(const CallRequest& request,
                                                 std::string_view message) {
    // The limit applies to the message before compression and without the frame header.
    if (request.max_request_bytes && message.size() > *request.max_request_bytes) {
        return std::unexpected(status(StatusCode::OutOfRange,
                                      fmt::format("the request message is {} bytes, more than the "
                                                  "limit of {} bytes",
                                                  message.size(), *request.max_request_bytes)));
    }
    if (request.send_compression == GrpcCompression::none) return framed(message, false);
    auto packed = compress(request.send_compression, message);
    if (!packed) return std::unexpected(status(StatusCode::Internal, std::move(packed.error())));
    return framed(*packed, true);
}

HeaderList prepare_stream(const Channel& channel, const CallRequest& request, StreamSink& sink,
                          char* errors) {
    CURL* h = channel.handle();
    const GrpcTarget& target = channel.target();
    // The call's path replaces whatever path the target URL carries.
    CURLU* parsed = curl_url();
    curl_url_set(parsed, CURLUPART_URL, target.uri.c_str(), 0);
    curl_url_set(parsed, CURLUPART_PATH, request.path.c_str(), 0);
    curl_url_set(parsed, CURLUPART_QUERY, nullptr, 0);
    curl_url_set(parsed, CURLUPART_FRAGMENT, nullptr, 0);
    char* full = nullptr;
    curl_url_get(parsed, CURLUPART_URL, &full, 0);
    curl_url_cleanup(parsed);
    // libcurl copies the URL string, so `full` can be freed right after. If the URL could not be
    // assembled, the target's own URL is used.
    curl_easy_setopt(h, CURLOPT_URL, full ? full : target.uri.c_str());
    curl_free(full);

    sink.limit = request.max_reply_bytes;
    sink.accepted = request.accept_compression;
    errors[0] = '\0';
    HeaderList headers = request_headers(request);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &StreamSink::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &StreamSink::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    // on_connected reads this as the sign of a TLS channel whose ALPN result must be checked.
    sink.handle = target.use_tls ? h : nullptr;
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &sink);
    // Zero, the result without a deadline, means no time limit to libcurl.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, time_left_ms(request.deadline));
    // This libcurl fails a request on an HTTP/2 connection it made with prior
    // knowledge when the request asks for prior knowledge again (it sets a
    // second HTTP/2 layer on it). Asking for HTTP/2 finds the connection as
    // it is; no new one may be made then, so no request of the channel goes
    // out over HTTP/1.1.
    const bool later = channel.connected();
    long version = CURL_HTTP_VERSION_2TLS;
    if (!target.use_tls)
        version = later ? CURL_HTTP_VERSION_2_0 : CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE;
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, version);
    // A null function restores libcurl's own way of opening sockets, which the first stream needs
    // to make the connection.
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, later ? &refuse_new_connection : nullptr);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, later ? &sink : nullptr);
    // Closes the connection after this transfer when the channel has decided it is the last one;
    // count_stream asks the same question afterwards, so the two have to agree.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, channel.last_stream_of_connection() ? 1L : 0L);
    // libcurl keeps only a pointer to the list, so the caller has to hold it until finish_stream
    // has run.
    return headers;
}

void finish_stream(CURL* h) {
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, nullptr);
}

std::expected<Status, EngineError> transfer_failure(const Channel& channel, CURLcode rc,
                                                    const char* errors, const StreamSink& sink) {
    // Tested first because a refused socket also leaves `connected` false, and would otherwise be
    // reported as an ordinary connect failure.
    if (sink.connection_lost)
        return std::unexpected(connect_failed("the server closed the channel's connection"));
    // The error buffer holds the more detailed text but may be empty, in which case the generic
    // text for the code is used.
    const std::string reason = errors[0] ? errors : curl_easy_strerror(rc);
    if (!sink.connected) return std::unexpected(channel.connect_failed(rc, reason));
    if (rc == CURLE_OPERATION_TIMEDOUT) return status(StatusCode::Cancelled, "Timeout expired");
    // Once the response head has arrived the outcome is Unknown; before that it is Unavailable.
    return status(sink.head_done ? StatusCode::Unknown : StatusCode::Unavailable,
                  fmt::format("the stream broke: {}", reason));
}

bool spoke_http2(CURL* h) {
    long version = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
    return version == CURL_HTTP_VERSION_2_0;
}

std::expected<CallReply, EngineError> run_call(Channel& channel, const CallRequest& request) {
    CallReply reply;
    // An oversized message or a failed compression ends here as a status of the reply, with
    // nothing sent.
    auto body = frame_message(request, request.message);
    if (!body) {
        reply.status = std::move(body.error());
        return reply;
    }
    StreamSink sink;
    char errors[CURL_ERROR_SIZE];
    CURL* h = channel.handle();
    CURLcode rc = CURLE_OK;
    sink.keep = 1;
    {
        const HeaderList headers = prepare_stream(channel, request, sink, errors);
        // The size is given explicitly because a frame contains zero bytes, at which libcurl would
        // otherwise stop measuring. The body is not copied, so `body` must live through the
        // transfer.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
        rc = curl_easy_perform(h);
        // Runs while `headers` is still alive; the list is freed at the end of this block.
        finish_stream(h);
    }
    // A stream counts once its connection was up, even if the transfer failed later.
    if (sink.connected) channel.count_stream();
    // Back from libcurl, a reply that could not be kept fails as the
    // allocation did.
    sink.allocation.rethrow();

    // Comes before the other checks, because the abort in on_connected also makes rc an error that
    // would read as a broken stream.
    if (sink.not_http2) return std::unexpected(not_ready_without_http2());
    reply.head = sink.head;
    reply.trailers = sink.trailers;
    // A failure recorded by the sink is more exact than the libcurl error that may accompany it,
    // so it is reported first.
    if (sink.failure) {
        reply.status = std::move(sink.failure);
        return reply;
    }
    // A status the server sent stands, even when a reset followed it.
    if (rc != CURLE_OK && !status_received(sink)) {
        auto failure = transfer_failure(channel, rc, errors, sink);
        if (!failure) return std::unexpected(std::move(failure.error()));
        reply.status = std::move(*failure);
        return reply;
    }
    // Catches an HTTP/1.1 answer that the ALPN check let through for lack of a session to ask.
    if (!spoke_http2(h)) return std::unexpected(not_ready_without_http2());
    reply.status = final_status(sink);
    // Without an error status, a partly received message still makes the call fail.
    if (!reply.status && sink.inside_message()) {
        reply.status =
            status(StatusCode::Internal, "the stream ended inside a reply message", sink.trailers);
    }
    // The first message is handed over even when a status is set, so callers have to look at the
    // status as well.
    if (!sink.messages.empty()) reply.message = std::move(sink.messages.front());
    return reply;
}

}  // namespace quorvel::engine::protocol::grpc
