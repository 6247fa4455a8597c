// What the send road adds around the exchange itself: a request through
// Engine::send to a handler that answers at once, with no auth, with inline
// auth, and with a cached provider credential, beside resolving the same
// request alone. The road should cost little more than its resolution; a
// cached credential should cost no more than inline auth.

#include <benchmark/benchmark.h>

#include "bench_requests.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/placeholder/request_resolution.hpp"

namespace {

using namespace quorvel;

// The handler here answers every request with status 200 and no network traffic, and the resolver
// below hands out a constant token, so the times show the engine's own work. Fixture wires both
// into an Engine together with the variables, provider and secret that the requests refer to.
// send_with runs the same request through that engine under three auth choices, while
// BM_ResolveOnly resolves it with the same variables and never sends it.
class InstantHttp final : public engine::HttpHandler {
  public:
    engine::SendResult send(const schema::Request& request) override { return answer(request); }
    engine::SendResult send_with(const schema::Request& request,
                                 const engine::SendContext&) override {
        return answer(request);
    }
    void set_options(engine::SendOptions options) override { options_ = std::move(options); }
    engine::SendOptions options() const override { return options_; }
    std::vector<engine::JarCookie> cookies() const override { return {}; }

  private:
    // Copies the request into the response, so every send measured here pays for one such copy.
    static engine::SendResult answer(const schema::Request& request) {
        engine::EngineResponse response;
        response.status = 200;
        response.request = request;
        return response;
    }
    engine::SendOptions options_;
};

// Ignores the provider and the context, which keeps the cost of obtaining a credential close to
// nothing.
class FixedResolver final : public engine::auth::AuthResolver {
  public:
    std::expected<engine::auth::AuthOutcome, engine::EngineError> resolve(
        const schema::AuthProvider&, const engine::auth::AuthContext&) override {
        engine::auth::AuthOutcome outcome;
        outcome.values["token"] = "tok";
        return outcome;
    }
};

schema::Request typical_request() {
    return bench::json_post("orders", "{{base}}/orders/{{id}}?trace={{$uuid}}",
                            {{"Accept", "application/json"}, {"X-Tenant", "{{tenant}}"}},
                            R"({"id":"{{id}}","qty":3})");
}

// Member order matters: `engine` takes `http` in its initializer, and `context` takes the
// addresses of `providers` and `secrets`, so each must be declared after what it uses. A copied
// fixture would have a context that still points into the original.
struct Fixture {
    std::shared_ptr<InstantHttp> http = std::make_shared<InstantHttp>();
    engine::Engine engine{
        {.handlers = engine::protocol::make_handlers({.http = http}),
         .send_options = engine::send_options_from_command_line(std::nullopt, false, false)}};
    std::vector<schema::AuthProvider> providers{
        {.name = "idp", .kind = schema::AuthProviderKind::script}};
    engine::SecretValues secrets{{"key", "s3cret"}};
    engine::EngineContextRefs context{&providers, &secrets, std::filesystem::path("/ws")};
    engine::SettingsLayerRefs layers;
    schema::Environment variables{
        "dev", {{"base", "http://127.0.0.1:8080"}, {"id", "42"}, {"tenant", "acme"}}};

    Fixture() {
        // Registered for the script kind because that is the kind of the `idp` provider above.
        engine.authenticator().set_resolver(schema::AuthProviderKind::script,
                                            std::make_shared<FixedResolver>());
    }
};

void BM_ResolveOnly(benchmark::State& state) {
    const Fixture f;
    const auto request = typical_request();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::resolve(request, f.variables, true));
}
BENCHMARK(BM_ResolveOnly);

// The fixture is made once per benchmark run, outside the loop, so whatever the engine keeps after
// one send is there for the next.
void send_with(benchmark::State& state, std::optional<schema::AuthRef> auth) {
    Fixture f;
    auto request = typical_request();
    request.auth = std::move(auth);
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.engine.send(request, f.variables, f.context, {}, f.layers));
    }
}

void BM_SendNoAuth(benchmark::State& state) {
    send_with(state, std::nullopt);
}
BENCHMARK(BM_SendNoAuth);

// The last field, `key`, matches the entry of that name in the fixture's secrets.
void BM_SendInlineBearer(benchmark::State& state) {
    send_with(
        state,
        schema::AuthRef{
            "", {}, {}, schema::InlineAuth{schema::InlineAuthScheme::bearer, {}, {}, {}, "key"}});
}
BENCHMARK(BM_SendInlineBearer);

// `idp` must match the provider's name in the fixture. The reference is the same on every
// iteration, so a credential kept from an earlier send can serve the later ones.
void BM_SendCachedProvider(benchmark::State& state) {
    send_with(state, schema::AuthRef{"idp", std::string("alice"), {}, {}});
}
BENCHMARK(BM_SendCachedProvider);

}  // namespace
BENCHMARK_MAIN();
