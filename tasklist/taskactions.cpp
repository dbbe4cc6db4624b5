// placeholder until the program is written
