/*
 * Tests the sign-in record with flows built by hand and with `now` passed in, so the age limit can
 * be checked to the nanosecond without sleeping. No browser, socket or thread takes part: the
 * starts tried here return before a listener is bound, one for want of a client and one because a
 * flow is still waiting.
 */
#include "google/sign_in.h"

#include <gtest/gtest.h>

namespace malvora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A new flow is already waiting, so that state needs no step; the others are reached through
// finish(), as the sign-in thread does it.
std::shared_ptr<GoogleFlow> flow_in(GoogleFlowState state) {
    auto flow = std::make_shared<GoogleFlow>();
    if (!std::holds_alternative<GoogleFlowWaiting>(state)) flow->finish(std::move(state));
    return flow;
}

const GoogleIdentity kAna{"ana@example.com", "1100220033"};

// One row: the flow's state and the age of the sign-in go in; the compact status document and
// whether an identity can be taken come out.
struct StatusCase {
    const char* name;
    std::optional<GoogleFlowState> flow;  // nothing: no flow
    Clock::duration since_start;
    std::string document;
    bool identity_taken;
};

TEST(GoogleSignIn, StatusDocumentAndIdentityByStateAndAge) {
    // The rows lie on both sides of the inclusive limit: a verified flow still shows its address
    // at 180 s and reads "expired" one nanosecond later. The age is tested before the flow, so a
    // record without a flow expires as well.
    const StatusCase cases[] = {
        {"NoFlow", std::nullopt, 0s, R"({"state":"idle"})", false},
        {"NoFlowAtTheEdge", std::nullopt, 180s, R"({"state":"idle"})", false},
        {"NoFlowPastTheEdge", std::nullopt, 180s + 1ns, R"({"state":"expired"})", false},
        {"Waiting", GoogleFlowWaiting{}, 5s, R"({"state":"waiting"})", false},
        {"WaitingPastTheEdge", GoogleFlowWaiting{}, 181s, R"({"state":"expired"})", false},
        {"Verified", GoogleFlowVerified{kAna}, 125s, R"({"email":"ana@example.com","state":"verified"})", true},
        {"VerifiedAtTheEdge", GoogleFlowVerified{kAna}, 180s, R"({"email":"ana@example.com","state":"verified"})",
         true},
        {"VerifiedPastTheEdge", GoogleFlowVerified{kAna}, 180s + 1ns, R"({"state":"expired"})", false},
        {"Failed", GoogleFlowFailed{}, 121s, R"({"state":"failed"})", false},
        {"FailedPastTheEdge", GoogleFlowFailed{}, 200s, R"({"state":"expired"})", false},
    };
    const Clock::time_point start = Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GoogleSignIn sign_in;
        sign_in.started_at = start;
        if (c.flow) sign_in.flow = flow_in(*c.flow);
        // Built from the fixed start, so the time the test itself takes has no effect on the age.
        const Clock::time_point now = start + c.since_start;
        EXPECT_EQ(to_compact_json(google_status_document(sign_in, now)), c.document);
        // The second round would come back empty or with blank fields if the first had moved the
        // identity out of the flow.
        for (int i = 0; i < 2; ++i) {  // taking leaves the flow as it is
            auto identity = take_verified_google_identity(sign_in, now);
            ASSERT_EQ(identity.has_value(), c.identity_taken);
            if (identity) {
                EXPECT_EQ(identity->email, kAna.email);
                EXPECT_EQ(identity->sub, kAna.sub);
            }
        }
    }
}

// Since `started_at` survives a cancel, the status reads "idle" at 10 s and turns to "expired" at
// 181 s, just as it would with a flow.
TEST(GoogleSignIn, CancelDropsTheFlowButNotTheStart) {
    GoogleSignIn sign_in;
    const Clock::time_point start = Clock::now();
    sign_in.started_at = start;
    auto flow = flow_in(GoogleFlowVerified{kAna});
    sign_in.flow = flow;
    cancel_google_sign_in(sign_in);
    EXPECT_EQ(sign_in.flow, nullptr);
    EXPECT_EQ(sign_in.started_at, start);
    EXPECT_EQ(to_compact_json(google_status_document(sign_in, start + 10s)), R"({"state":"idle"})");
    EXPECT_FALSE(take_verified_google_identity(sign_in, start + 10s));
    EXPECT_EQ(to_compact_json(google_status_document(sign_in, start + 181s)), R"({"state":"expired"})");
    // There were two references before the cancel, this local one and the record's.
    EXPECT_EQ(flow.use_count(), 1);  // a sign-in thread's own reference is all that would remain
}

TEST(GoogleSignIn, StartWithoutClientFailsAndChangesNothing) {
    GoogleSignIn sign_in;
    const Clock::time_point start = Clock::now();
    sign_in.started_at = start;
    // `now` is one second after the start, so a start that wrote `started_at` before failing would
    // be noticed.
    EXPECT_FALSE(start_google_sign_in(sign_in, start + 1s));
    EXPECT_EQ(sign_in.flow, nullptr);
    EXPECT_EQ(sign_in.started_at, start);
}

TEST(GoogleSignIn, StartWhileWaitingKeepsTheSignInInProgress) {
    GoogleSignIn sign_in;
    sign_in.client = GoogleClientConfig{"keep.apps.googleusercontent.com", "secret"};
    const Clock::time_point start = Clock::now();
    sign_in.started_at = start;
    auto flow = flow_in(GoogleFlowWaiting{});
    sign_in.flow = flow;
    // 180 s is the last age at which a waiting flow is kept. The client is needed even so, because
    // a start tests for it before it looks at the flow.
    EXPECT_TRUE(start_google_sign_in(sign_in, start + 180s));
    EXPECT_EQ(sign_in.flow, flow);
    EXPECT_EQ(sign_in.started_at, start);
}

}  // namespace
}  // namespace malvora
