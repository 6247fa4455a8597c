// The distribution's libcurl pulls in GnuTLS through its RTMP and LDAP
// dependencies. We never use either (transfers are limited to http and
// https, and TLS goes through OpenSSL), yet GnuTLS initialises itself from
// a load-time constructor, which costs every run more than a millisecond
// before main. GnuTLS asks this exported hook whether to skip that start;
// were GnuTLS ever needed, its users call gnutls_global_init themselves.
extern "C" int _gnutls_global_init_skip(void) {
    return 1;
}
