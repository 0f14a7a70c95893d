function storeDialogPolicy(accept, text) {
  sessionStorage.setItem('__vornDialogPolicy', JSON.stringify({ accept: accept, text: text }));
}
