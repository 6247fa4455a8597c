// A credential with two short members beside its token: a session id and a
// session handle, each placed by one provider's template, and a region that
// only describes it.
async function authenticate() {
  return {
    token: "tok-long-enough-5b7e",
    sid: "Zq93kLm",
    sess: "q7Wm",
    region: "eu",
    expiresIn: 600,
  };
}
