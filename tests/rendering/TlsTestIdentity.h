#pragma once

// A self-signed identity for the test host name "images.example", made for these tests only
// (valid 2000 to 2099): the certificate is also its own authority.

inline constexpr char imagesExampleCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBZDCCAQqgAwIBAgIULXhMIKW3XowxK7U+b9TWaHn+DyIwCgYIKoZIzj0EAwIw
GTEXMBUGA1UEAwwOaW1hZ2VzLmV4YW1wbGUwIBcNMDAwMTAxMDAwMDAwWhgPMjA5
OTEyMzEwMDAwMDBaMBkxFzAVBgNVBAMMDmltYWdlcy5leGFtcGxlMFkwEwYHKoZI
zj0CAQYIKoZIzj0DAQcDQgAEjpCWf6FqG22ielfo5E40tDMdc18z7x8lWdwoa5F5
4cstmeqhXnHErmD2PdU4ki/ZKrc8uDGPz7av4fBkWoLj3qMuMCwwGQYDVR0RBBIw
EIIOaW1hZ2VzLmV4YW1wbGUwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNI
ADBFAiEAge96xPlaG6OqBxIiZAi4BJqUaRlmrVzCRwsOLBUtveMCICzDTZBmOKOh
uQKJAk5FSnZx6tE66SlbC9ynoWfPWomT
-----END CERTIFICATE-----)";

inline constexpr char imagesExampleKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgv3yCwZrr5SNLViO5
5jIdLgRR6HQzMP/p573eRn4aXQqhRANCAASOkJZ/oWobbaJ6V+jkTjS0Mx1zXzPv
HyVZ3ChrkXnhyy2Z6qFeccSuYPY91TiSL9kqtzy4MY/Ptq/h8GRaguPe
-----END PRIVATE KEY-----)";
