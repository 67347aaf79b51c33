#!/usr/bin/env python3
"""Posts one SOAP 1.2 request to an ONVIF service with curl, optionally with a
WS-Security UsernameToken (PasswordDigest = Base64(SHA-1(nonce + created +
password)), or PasswordText), and prints the answer's XML.

usage: soap_request.py URL BODY_FILE [--user U --password P] [--created-offset S]
                       [--nonce BASE64] [--nonce-text TEXT] [--text] [--created TEXT]

--nonce-text writes that text as the Nonce element as it is (blanks, line
breaks or missing padding included); the digest takes the bytes it stands for.
"""
import argparse
import base64
import datetime
import hashlib
import os
import re
import subprocess
import sys
import tempfile

WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
PROFILE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
MESSAGE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0"


def lenient_base64(text):
    compact = re.sub(r"\s", "", text)
    return base64.b64decode(compact + "=" * (-len(compact) % 4))


def token(user, password, created_offset, nonce_b64, text, created_text, nonce_text=None):
    if created_text is None:
        now = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=created_offset)
        created_text = now.strftime("%Y-%m-%dT%H:%M:%SZ")
    if nonce_text is not None:
        nonce = lenient_base64(nonce_text)
    else:
        nonce = base64.b64decode(nonce_b64) if nonce_b64 else os.urandom(16)
        nonce_text = base64.b64encode(nonce).decode()
    if text:
        password_element = f'<wsse:Password Type="{PROFILE}#PasswordText">{password}</wsse:Password>'
    else:
        digest = base64.b64encode(hashlib.sha1(nonce + created_text.encode() + password.encode()).digest()).decode()
        password_element = f'<wsse:Password Type="{PROFILE}#PasswordDigest">{digest}</wsse:Password>'
    return (f'<wsse:Security xmlns:wsse="{WSSE}" xmlns:wsu="{WSU}"><wsse:UsernameToken>'
            f'<wsse:Username>{user}</wsse:Username>{password_element}'
            f'<wsse:Nonce EncodingType="{MESSAGE}#Base64Binary">{nonce_text}</wsse:Nonce>'
            f'<wsu:Created>{created_text}</wsu:Created></wsse:UsernameToken></wsse:Security>')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("body")
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--created-offset", type=int, default=0)
    parser.add_argument("--created")
    parser.add_argument("--nonce")
    parser.add_argument("--nonce-text")
    parser.add_argument("--text", action="store_true")
    parser.add_argument("--raw", action="store_true", help="send the body file as it is")
    parser.add_argument("--to", help="a WS-Addressing To header")
    args = parser.parse_args()
    with open(args.body, encoding="utf-8") as f:
        body = f.read()
    if args.raw:
        envelope = body
    else:
        header = token(args.user, args.password, args.created_offset, args.nonce, args.text,
                       args.created, args.nonce_text) if args.user is not None else ""
        if args.to:
            header += f'<wsa5:To xmlns:wsa5="http://www.w3.org/2005/08/addressing">{args.to}</wsa5:To>'
        envelope = ('<?xml version="1.0" encoding="UTF-8"?>'
                    '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"'
                    ' xmlns:tds="http://www.onvif.org/ver10/device/wsdl"'
                    ' xmlns:trt="http://www.onvif.org/ver10/media/wsdl"'
                    ' xmlns:tptz="http://www.onvif.org/ver20/ptz/wsdl"'
                    ' xmlns:tmd="http://www.onvif.org/ver10/deviceIO/wsdl"'
                    ' xmlns:tev="http://www.onvif.org/ver10/events/wsdl"'
                    ' xmlns:tt="http://www.onvif.org/ver10/schema"'
                    f'><s:Header>{header}</s:Header><s:Body>{body}</s:Body></s:Envelope>')
    with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False) as f:
        f.write(envelope)
        path = f.name
    try:
        result = subprocess.run(["curl", "-s", "--max-time", "60", "-H",
                                 "Content-Type: application/soap+xml; charset=utf-8",
                                 "--data-binary", "@" + path, args.url], capture_output=True, text=True)
        sys.stdout.write(result.stdout)
    finally:
        os.unlink(path)


if __name__ == "__main__":
    main()
