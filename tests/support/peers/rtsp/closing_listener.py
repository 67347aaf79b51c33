"""A TCP listener on 127.0.0.1 that accepts every connection and closes it at
once, printing "accepted" for each. Usage: closing_listener.py PORT. Prints
"ready" once it listens."""
import socket
import sys


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(sys.argv[1])))
    listener.listen(16)
    print("ready", flush=True)
    while True:
        connection, _ = listener.accept()
        connection.close()
        print("accepted", flush=True)


if __name__ == "__main__":
    sys.exit(main())
