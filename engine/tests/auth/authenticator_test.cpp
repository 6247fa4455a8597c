/*
 * Checks the Authenticator's cache, its one-resolution-per-key rule and its redaction list, plus
 * the free functions that build cache keys, compute expiries and pick the members to hide. The
 * fixture installs a counting resolver under the script kind, and its token() helper sends a
 * request through the cache. The number in "tok-N" is the resolver's call count, so a repeated
 * number means a cache hit and a higher one a new resolution. Tests set the resolver's delay,
 * failure or lifetime before the call that should feel it, and before starting threads.
 */
#include "quorvel/engine/auth/authenticator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

namespace quorvel::engine::auth {
namespace {

using namespace std::chrono_literals;

// Counts resolutions; each one hands out "tok-N" and can be slowed or made
// to fail.
class CountingResolver final : public AuthResolver {
  public:
    // Atomic because resolutions for different keys run at the same time.
    std::atomic<int> calls{0};
    std::chrono::milliseconds delay{0};
    bool fail = false;
    // Unset means the outcome carries no expiry at all, which is not the same as a lifetime of
    // zero.
    std::optional<Clock::duration> lifetime;
    std::mutex mutex;
    std::optional<std::string> last_sender;

    std::expected<AuthOutcome, EngineError> resolve(const schema::AuthProvider&,
                                                    const AuthContext& context) override {
        // The number is taken before the failure check, so a failed resolution uses one up: the
        // first success after one failure is "tok-2".
        const int n = ++calls;
        {
            std::lock_guard guard(mutex);
            last_sender = context.sender;
        }
        // Sleeps outside the lock; holding the mutex here would make parallel resolutions queue up
        // and spoil the timing test.
        std::this_thread::sleep_for(delay);
        if (fail) return std::unexpected(EngineError::auth("token endpoint said no"));
        AuthOutcome outcome;
        outcome.values["token"] = "tok-" + std::to_string(n);
        outcome.values["tokenType"] = "Bearer";
        if (lifetime) outcome.expiry = Clock::now() + *lifetime;
        return outcome;
    }
};

struct AuthenticatorTest : ::testing::Test {
    Authenticator authenticator;
    // Shared with the authenticator, so a test can change the resolver's behaviour between two
    // calls.
    std::shared_ptr<CountingResolver> resolver = std::make_shared<CountingResolver>();
    schema::AuthProvider provider{.name = "api", .kind = schema::AuthProviderKind::script};
    schema::Environment environment;
    EngineContextRefs context;

    void SetUp() override {
        authenticator.set_resolver(schema::AuthProviderKind::script, resolver);
    }

    // Folds success and failure into one string, so a test can compare either with a single
    // EXPECT_EQ.
    std::string token(const std::optional<std::string>& sender = std::nullopt) {
        auto outcome = authenticator.outcome(provider, sender, environment, context);
        if (!outcome) return "error: " + outcome.error().display();
        return outcome->values.at("token");
    }
};

TEST(CacheKey, NameThenNulAndSenderWhenThereIsOne) {
    EXPECT_EQ(cache_key("p", std::nullopt), "p");
    // The explicit length is needed: built from the bare literal, the string would stop at the NUL
    // and equal "p".
    EXPECT_EQ(cache_key("p", std::string("s")), std::string("p\0s", 3));
    EXPECT_EQ(cache_key("p", std::string()), std::string("p\0", 2));
    EXPECT_NE(cache_key("p", std::string()), cache_key("p", std::nullopt));
    EXPECT_NE(cache_key("P", std::nullopt), cache_key("p", std::nullopt));
}

TEST(ExpiryFromSeconds, RenewsThirtySecondsEarlyAndLivesAtLeastOneSecond) {
    EXPECT_FALSE(expiry_from_seconds(std::nullopt));
    const struct {
        std::uint64_t seconds;
        // The expected value is the larger of 1 and seconds minus 30: 31 gives 1, 32 gives 2, 3600
        // gives 3570.
        std::int64_t expected;
    } cases[] = {{0, 1}, {10, 1}, {30, 1}, {31, 1}, {32, 2}, {3600, 3570}};
    for (const auto& c : cases) {
        // The function reads the clock itself, so its result is bracketed between readings taken
        // just before and just after instead of compared with one instant.
        const auto before = Clock::now();
        const auto expiry = expiry_from_seconds(c.seconds);
        const auto after = Clock::now();
        ASSERT_TRUE(expiry) << c.seconds;
        EXPECT_GE(*expiry, before + std::chrono::seconds(c.expected)) << c.seconds;
        EXPECT_LE(*expiry, after + std::chrono::seconds(c.expected)) << c.seconds;
    }
    // Too far to represent: never expires rather than overflowing.
    EXPECT_FALSE(expiry_from_seconds(std::numeric_limits<std::uint64_t>::max()));
}

TEST_F(AuthenticatorTest, CachesPerProviderAndSender) {
    EXPECT_EQ(token(), "tok-1");
    EXPECT_EQ(token(), "tok-1");
    // An empty sender is a sender of its own: the credential of no sender
    // (the provider's first) is not handed to it.
    EXPECT_EQ(token(std::string()), "tok-2");
    EXPECT_EQ(resolver->last_sender, std::optional<std::string>(""));
    EXPECT_EQ(token(std::string()), "tok-2");
    EXPECT_EQ(token(std::string("alice")), "tok-3");
    EXPECT_EQ(resolver->last_sender, std::optional<std::string>("alice"));
    EXPECT_EQ(token(std::string("alice")), "tok-3");
    // The entry stored first is still there after two other senders were resolved for the same
    // provider.
    EXPECT_EQ(token(), "tok-1");
    EXPECT_EQ(resolver->calls, 3);
}

TEST_F(AuthenticatorTest, TwoThreadsAskingForOneKeyMakeOneResolution) {
    resolver->delay = 100ms;
    // Releases both threads together, so the second request arrives while the first is still
    // inside its 100 ms resolution.
    std::barrier start(2);
    std::string first, second;
    std::thread a([&] {
        start.arrive_and_wait();
        first = token();
    });
    std::thread b([&] {
        start.arrive_and_wait();
        second = token();
    });
    a.join();
    b.join();
    // One call shows that the later thread took the first one's result instead of resolving again
    // once its turn came.
    EXPECT_EQ(resolver->calls, 1);
    EXPECT_EQ(first, "tok-1");
    EXPECT_EQ(second, "tok-1");
}

TEST_F(AuthenticatorTest, DifferentKeysResolveInParallel) {
    resolver->delay = 200ms;
    const auto started = Clock::now();
    std::thread a([&] { token(std::string("a")); });
    std::thread b([&] { token(std::string("b")); });
    a.join();
    b.join();
    EXPECT_EQ(resolver->calls, 2);
    // Run one after the other, the two 200 ms sleeps would take at least 400 ms, so staying under
    // 390 ms proves that they overlapped.
    EXPECT_LT(Clock::now() - started, 390ms);
}

TEST_F(AuthenticatorTest, ExpiredEntryCountsAsAbsentAndIsReplaced) {
    resolver->lifetime = 0ns;  // expires the instant it is stored
    EXPECT_EQ(token(), "tok-1");
    // The caller still received "tok-1" above; only later lookups treat the entry as absent.
    EXPECT_FALSE(authenticator.cached(cache_key("api", std::nullopt)));
    EXPECT_EQ(token(), "tok-2");
    resolver->lifetime = 1h;
    // "tok-2" was also stored with a zero lifetime, so this call resolves once more; the hour-long
    // entry then serves the next one.
    EXPECT_EQ(token(), "tok-3");
    EXPECT_EQ(token(), "tok-3");
}

TEST_F(AuthenticatorTest, FailureIsNotCachedAndTheNextSendTriesAgain) {
    resolver->fail = true;
    EXPECT_EQ(token(), "error: auth failed: token endpoint said no");
    EXPECT_FALSE(authenticator.cached(cache_key("api", std::nullopt)));
    resolver->fail = false;
    // Call 1 was the failure, so "tok-2" shows that the resolver was asked again and the error was
    // not replayed.
    EXPECT_EQ(token(), "tok-2");
}

TEST_F(AuthenticatorTest, PermitIsReleasedAfterAFailure) {
    resolver->fail = true;
    // Long enough for the two requests to overlap, so that one has to wait for the other's permit.
    resolver->delay = 50ms;
    std::thread a([&] { token(); });
    std::thread b([&] { token(); });
    a.join();
    b.join();  // would hang if a failed resolution kept the key's permit
    // A failure is not shared with the waiting thread: it finds nothing cached and makes its own
    // attempt.
    EXPECT_EQ(resolver->calls, 2);
}

TEST_F(AuthenticatorTest, InvalidateReportsAgeAndTimeLeft) {
    EXPECT_FALSE(authenticator.invalidate("api", std::nullopt));  // nothing cached

    token();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(authenticator.invalidate("api", std::string()));  // the empty sender's key
    // Still present, because invalidating the empty sender's key left this one alone. Without a
    // lifetime there is an age to report but no time left.
    const auto without_expiry = authenticator.invalidate("api", std::nullopt);
    ASSERT_TRUE(without_expiry);
    EXPECT_FALSE(without_expiry->expires_in_ms);
    EXPECT_GE(without_expiry->stored_ms_ago, 20u);
    EXPECT_FALSE(authenticator.invalidate("api", std::nullopt));  // gone

    resolver->lifetime = 1h;
    token();
    const auto with_expiry = authenticator.invalidate("api", std::nullopt);
    ASSERT_TRUE(with_expiry && with_expiry->expires_in_ms);
    // One hour is 3,600,000 ms; the bound allows ten seconds for a slow run.
    EXPECT_GT(*with_expiry->expires_in_ms, 3'590'000u);

    resolver->lifetime = 0ns;
    token();
    const auto expired = authenticator.invalidate("api", std::nullopt);
    // An expired entry is still reported when invalidated, unlike in cached(), and its time left
    // stops at 0 because the unsigned count cannot go negative.
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->expires_in_ms, std::optional<std::uint64_t>(0));
}

TEST_F(AuthenticatorTest, KindWithoutResolverFailsNamingTheKind) {
    // The fixture registers a resolver for the script kind only, so this lookup finds none.
    provider.kind = schema::AuthProviderKind::oauth2;
    EXPECT_EQ(token(),
              "error: auth failed: auth provider 'api' is of kind 'oauth2', for which this "
              "authenticator has no resolver");
}

TEST_F(AuthenticatorTest, HandedOutTokensJoinTheRedactionSetButDescriptiveValuesDoNot) {
    token();
    token(std::string("b"));
    // The whole list is compared, so the "Bearer" that came with each token must be missing from
    // it.
    EXPECT_EQ(authenticator.values_to_redact(), (std::vector<std::string>{"tok-1", "tok-2"}));
    AuthOutcome aws;
    // The secret key and session token must be redacted, while the access key id only identifies
    // the key and stays readable.
    aws.signing = SigningCredentials{"AKIDEXAMPLE", "wJalrXUtnFEMI", std::string("session-tok")};
    authenticator.note_handed_out(aws);
    const auto values = authenticator.values_to_redact();
    EXPECT_NE(std::find(values.begin(), values.end(), "wJalrXUtnFEMI"), values.end());
    EXPECT_NE(std::find(values.begin(), values.end(), "session-tok"), values.end());
    EXPECT_EQ(std::find(values.begin(), values.end(), "AKIDEXAMPLE"), values.end());
}

// Which members of an obtained credential the reports hide: the token and
// secrets by their nature whatever their length, other texts from 8
// characters on, numbers, booleans and descriptive members never.
TEST(HidesMember, TokenAndSecretsAlwaysOtherTextsWhenLongDataNever) {
    AuthOutcome outcome;
    // The one- and two-character values are hidden by their names alone, in whatever case or
    // separator style. "note" has 8 characters and is hidden, "short" has 7 and is not; expiry,
    // token type and scope stay visible although they are long.
    outcome.values = {{"token", "t"},
                      {"accessToken", "a1"},
                      {"id_token", "i1"},
                      {"refresh-token", "r1"},
                      {"SessionToken", "s1"},
                      {"apiKey", "k1"},
                      {"client_secret", "c1"},
                      {"password", "p1"},
                      {"signature", "g1"},
                      {"jwt", "j1"},
                      {"region", "eu"},
                      {"note", "12345678"},
                      {"short", "1234567"},
                      {"keyId", "7"},
                      {"n", "2"},
                      {"ok", "true"},
                      {"longNumber", "1234567890"},
                      {"expires_in", "3600000000"},
                      {"expiresIn", "3600000000"},
                      {"token_type", "Bearer-long"},
                      {"tokenType", "Bearer-long"},
                      {"scope", "read write admin"}};
    // Members listed here were not texts at the source, so the ten digits of "longNumber" stay
    // visible despite passing the length limit.
    outcome.plain_members = {"n", "ok", "longNumber"};
    std::vector<std::string> hidden;
    for (const auto& [name, value] : outcome.values) {
        if (hides_member(outcome, name)) hidden.push_back(name);
    }
    // The order is that of the map's keys, compared by byte, which puts the capital S first.
    EXPECT_EQ(hidden, (std::vector<std::string>{
                          "SessionToken", "accessToken", "apiKey", "client_secret", "id_token",
                          "jwt", "note", "password", "refresh-token", "signature", "token"}));
}

TEST(HidesMember, TheProvidersOwnTokenMemberIsHiddenHoweverShort) {
    AuthOutcome outcome;
    outcome.values = {{"sid", "200"}, {"token", "x"}};
    // "200" is short and its name says nothing, so this setting alone makes it hidden.
    outcome.token_member = "sid";
    EXPECT_TRUE(hides_member(outcome, "sid"));
    // A member named token is a secret by its name all the same.
    EXPECT_TRUE(hides_member(outcome, "token"));
    // The credential is hidden even when it was written as a number.
    outcome.plain_members = {"sid"};
    // Being the token member outweighs being listed as plain.
    EXPECT_TRUE(hides_member(outcome, "sid"));
}

}  // namespace
}  // namespace quorvel::engine::auth
