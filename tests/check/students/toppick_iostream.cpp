/*
 * Reads two integers and has maior print the larger, or y when equal.
 */
#include <iostream>
using namespace std;

void maior(int x, int y)
{
    if (x > y)
        cout << "Maior: " << x;
    else
        cout << "Maior: " << y;
}

int main()
{
    int a, b;
    cout << "Informe dois numeros: ";
    cin >> a >> b;
    maior(a, b);
    return 0;
}
