% skelvane help placeholder
