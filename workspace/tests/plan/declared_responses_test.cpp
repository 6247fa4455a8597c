/*
 * Checks which documented responses a planned request is given to validate against.
 * declared_responses_for looks for the endpoint that fits the request's method and URL, and
 * returns its responses only if the request has a schema assertion; otherwise the list is empty.
 * Two helpers build the two sides, an endpoint and a planned request.
 */
#include <gtest/gtest.h>

#include "quorvel/workspace/plan/planned_request.hpp"

namespace quorvel::workspace::plan {
namespace {

using engine::spec::EndpointDoc;
using engine::spec::FieldDoc;
using engine::spec::ResponseDoc;

EndpointDoc endpoint(schema::HttpMethod method, std::string url, std::string status) {
    EndpointDoc e;
    e.request.method = method;
    e.request.url = std::move(url);
    // Values are given by position, and the two trailing flags have the same type, so swapping
    // them would still compile. The first of them is what the test reads as required.
    FieldDoc tag{"tag", "string", {}, "ignored", false, true};
    FieldDoc item{"items", "array of object", {tag}, std::nullopt, true, false};
    e.responses.push_back(
        ResponseDoc{std::move(status), {item}, "ok", "application/json", std::nullopt});
    return e;
}

PlannedRequest planned(schema::HttpMethod method, std::string url, bool schema_test) {
    PlannedRequest p;
    p.request.method = method;
    p.request.url = std::move(url);
    if (schema_test) {
        p.request.tests = std::vector<schema::Assertion>{
            {schema::AssertSource::body, std::nullopt, schema::AssertOp::schema, std::nullopt}};
    }
    return p;
}

TEST(DeclaredResponses, TakenFromTheMatchingEndpointOnlyForSchemaAssertions) {
    // Both endpoints share one path and differ in method, so getting status 200 proves that the
    // method was compared.
    const std::vector<EndpointDoc> endpoints = {
        endpoint(schema::HttpMethod::POST, "{{baseUrl}}/pets/{{petId}}", "201"),
        endpoint(schema::HttpMethod::GET, "{{baseUrl}}/pets/{{petId}}", "200"),
    };
    // "{{host}}" stands where the endpoint has "{{baseUrl}}", and 7 fills "{{petId}}".
    auto found = declared_responses_for(planned(schema::HttpMethod::GET, "{{host}}/pets/7", true),
                                        endpoints);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].status, "200");
    ASSERT_EQ(found[0].fields.size(), 1u);
    EXPECT_EQ(found[0].fields[0].name, "items");
    EXPECT_TRUE(found[0].fields[0].required);
    ASSERT_EQ(found[0].fields[0].fields.size(), 1u);
    EXPECT_EQ(found[0].fields[0].fields[0].type, "string");

    // Three ways to an empty result follow: no schema assertion, no endpoint with the method, and
    // no endpoints at all.
    EXPECT_TRUE(declared_responses_for(planned(schema::HttpMethod::GET, "{{host}}/pets/7", false),
                                       endpoints)
                    .empty());
    EXPECT_TRUE(declared_responses_for(planned(schema::HttpMethod::DELETE, "{{host}}/pets/7", true),
                                       endpoints)
                    .empty());
    EXPECT_TRUE(
        declared_responses_for(planned(schema::HttpMethod::GET, "{{host}}/pets/7", true), {})
            .empty());
}

}  // namespace
}  // namespace quorvel::workspace::plan
