% corbisk help placeholder
