/* Connects to port argv[1] of 127.0.0.1 (PORT without an argument, as
   ./check runs it) and says whether it could. */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef PORT
#define PORT NULL
#endif

int main(int argc, char **argv)
{
    const char *port = argc > 1 ? argv[1] : PORT;
    if (port == NULL)
        return 2;
    int connection = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((unsigned short)atoi(port))};
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (connection >= 0 && connect(connection, (struct sockaddr *)&address, sizeof address) == 0) {
        puts("connected");
        return 0;
    }
    printf("not connected: %s\n", strerror(errno));
    return 1;
}
