// mbedTLS as the receiver's halovaned uses it, and no more: the DTLS 1.2 client of a Hue
// bridge's entertainment stream (PSK, AES-128-GCM, SHA-256) and the TLS 1.2 client of its
// HTTPS, whose certificates are ECDSA on P-256. scripts/build-mbedtls.sh builds the
// library with it, and tls-mbedtls.cpp is compiled with it: both must see the same one.
#ifndef HALOVANE_MBEDTLS_CONFIG_H
#define HALOVANE_MBEDTLS_CONFIG_H

// The protocols: clients only, TLS 1.2 and DTLS 1.2.
#define MBEDTLS_SSL_CLI_C
#define MBEDTLS_SSL_TLS_C
#define MBEDTLS_SSL_PROTO_TLS1_2
#define MBEDTLS_SSL_PROTO_DTLS
#define MBEDTLS_SSL_DTLS_HELLO_VERIFY
#define MBEDTLS_SSL_EXTENDED_MASTER_SECRET
#define MBEDTLS_SSL_KEEP_PEER_CERTIFICATE

// The two cipher suites, and what they are made of.
#define MBEDTLS_KEY_EXCHANGE_PSK_ENABLED
#define MBEDTLS_KEY_EXCHANGE_ECDHE_ECDSA_ENABLED
#define MBEDTLS_SSL_CIPHERSUITES \
  MBEDTLS_TLS_PSK_WITH_AES_128_GCM_SHA256, MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256
#define MBEDTLS_AES_C
#define MBEDTLS_AES_FEWER_TABLES
#define MBEDTLS_GCM_C
#define MBEDTLS_CIPHER_C
#define MBEDTLS_MD_C
#define MBEDTLS_SHA256_C
#define MBEDTLS_SHA256_SMALLER
#define MBEDTLS_ECDH_C
#define MBEDTLS_ECDSA_C
#define MBEDTLS_ECP_C
#define MBEDTLS_ECP_DP_SECP256R1_ENABLED
#define MBEDTLS_ECP_WINDOW_SIZE 2
#define MBEDTLS_ECP_FIXED_POINT_OPTIM 0
// Blinding takes the random numbers the handshake hands it.
#define MBEDTLS_ECP_NO_INTERNAL_RNG
#define MBEDTLS_BIGNUM_C
#define MBEDTLS_MPI_MAX_SIZE 32
#define MBEDTLS_MPI_WINDOW_SIZE 2

// The server's certificate, taken apart only to be fingerprinted and to check its
// signature of the key exchange.
#define MBEDTLS_ASN1_PARSE_C
#define MBEDTLS_ASN1_WRITE_C
#define MBEDTLS_OID_C
#define MBEDTLS_PK_C
#define MBEDTLS_PK_PARSE_C
#define MBEDTLS_X509_USE_C
#define MBEDTLS_X509_CRT_PARSE_C

// A bridge may send records of the full 16 KiB; what goes out is small.
#define MBEDTLS_SSL_IN_CONTENT_LEN 16384
#define MBEDTLS_SSL_OUT_CONTENT_LEN 2048
#define MBEDTLS_PSK_MAX_LEN 16

#include "mbedtls/check_config.h"

#endif
