// Asks for two numbers and writes their sum, as a dialogue, through
// std::cin and std::cout.
#include <iostream>

int main()
{
    int first, second;
    std::cout << "Digite um numero: ";
    if (!(std::cin >> first))
        return 1;
    std::cout << "Digite outro: ";
    if (!(std::cin >> second))
        return 1;
    std::cout << "Soma: " << first + second << '\n';
}
